#include "host/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <memory>
#include <vector>

#include "host/sdl/audio.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "platform/system.h"
#include "platform/video.h"
#include "record/png.h"

namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* frameTexture = nullptr;     // 320x200, sampled nearest
SDL_Texture* prescaleTexture = nullptr;  // a whole multiple of 320x200, sampled linearly
int prescaleWidth = 0;
int prescaleHeight = 0;
bool fullscreen = false;
bool needsRedraw = false;
uint32_t pixelsArgb[64000];
// Drawing straight into the window's pixels, scaled by scaleCrisp, instead
// of through a renderer.
bool drawDirect = false;
int directWidth = 0;
int directHeight = 0;
void* directPixels = nullptr;
// The frame in pixelsArgb as it was handed over, and which of its rows
// differ from the one drawn before (only those lines are drawn again
// straight into the window, whose pixels stay from frame to frame).
uint8_t shownPixels[64000];
uint8_t shownColours[768];
bool shownValid = false;
bool changedRows[200];
// Whether events were handled since the last frame was shown.
bool eventsPumped = false;
// The index of the frame on screen (the display's count of presentations).
uint32_t shownIndex = 0;
// The Pause key's pause: the clock and the sound stand.
bool showPaused = false;


// Video drivers that open no window anyone can see.
bool showsNothing(const char* driver) {
    for (const char* name : {"offscreen", "dummy", "evdev"}) {
        if (SDL_strcasecmp(driver, name) == 0) return true;
    }
    return false;
}

// Where the picture goes in the renderer's output.
SDL_Rect pictureRect() {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    PictureRect r = letterbox(width, height);
    return SDL_Rect{r.x, r.y, r.w, r.h};
}

// The window's pixels as 32-bit 0xXXRRGGBB, or nullptr.
SDL_Surface* directSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0xFF0000u ||
        surface->format->Gmask != 0xFF00u || surface->format->Bmask != 0xFFu || surface->pitch % 4 != 0) {
        return nullptr;
    }
    return surface;
}

// whole: every line of the picture, else those of the changed rows.
void redrawDirect(bool whole) {
    SDL_Surface* surface = directSurface();
    if (!surface) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (surface->w != directWidth || surface->h != directHeight || surface->pixels != directPixels) {
        // New pixels: the borders are cleared once, the picture drawn whole.
        directWidth = surface->w;
        directHeight = surface->h;
        directPixels = surface->pixels;
        SDL_FillRect(surface, nullptr, 0);
        whole = true;
    }
    PictureRect r = letterbox(surface->w, surface->h);
    const int pitch = surface->pitch / 4;
    if (r.w > 0) {
        scaleCrisp(pixelsArgb, r.w, r.h, static_cast<uint32_t*>(surface->pixels) + r.y * pitch + r.x, pitch,
                   whole ? nullptr : changedRows);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
}

// Scales the frame up by whole factors (nearest) to at least the picture's
// size, so that the final linear downscale keeps the pixels crisp.
bool preparePrescale(const SDL_Rect& rect) {
    if (!SDL_RenderTargetSupported(renderer)) return false;
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    int fx = std::max(1, (rect.w + 319) / 320);
    int fy = std::max(1, (rect.h + 199) / 200);
    if (info.max_texture_width > 0) fx = std::min(fx, std::max(1, info.max_texture_width / 320));
    if (info.max_texture_height > 0) fy = std::min(fy, std::max(1, info.max_texture_height / 200));
    if (prescaleTexture && prescaleWidth == 320 * fx && prescaleHeight == 200 * fy) return true;
    if (prescaleTexture) SDL_DestroyTexture(prescaleTexture);
    prescaleWidth = 320 * fx;
    prescaleHeight = 200 * fy;
    prescaleTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, prescaleWidth,
                                        prescaleHeight);
    if (!prescaleTexture) return false;
    SDL_SetTextureScaleMode(prescaleTexture, SDL_ScaleModeLinear);
    return true;
}

void redraw(bool whole = true) {
    whole = whole || needsRedraw;
    needsRedraw = false;
    if (drawDirect) {
        redrawDirect(whole);
        return;
    }
    SDL_Rect rect = pictureRect();
    SDL_Texture* source = frameTexture;
    if (rect.w > 0 && preparePrescale(rect)) {
        SDL_SetRenderTarget(renderer, prescaleTexture);
        SDL_RenderCopy(renderer, frameTexture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        source = prescaleTexture;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (rect.w > 0) SDL_RenderCopy(renderer, source, nullptr, &rect);
    SDL_RenderPresent(renderer);
}

void toggleFullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
    needsRedraw = true;
}

void setPaused(bool pause) {
    if (pause == showPaused) return;
    showPaused = pause;
    setClockPaused(pause);
    pauseSdlAudio(pause);
    if (window) SDL_SetWindowTitle(window, pause ? "HOLVANDRIK (paused: Pause goes on)" : "HOLVANDRIK");
}

// Writes bytes to a new file named stem + ".png" in folder (stem-2.png,
// stem-3.png ... when that is taken); returns its path, or "" with the
// cause in error.
std::string writeNewPng(const std::string& folder, const std::string& stem, const std::vector<uint8_t>& bytes,
                        std::string& error) {
    for (int n = 1; n < 1000; ++n) {
        std::string path = folder;
        path += '/';
        path += stem;
        if (n > 1) {
            path += '-';
            path += std::to_string(n);
        }
        path += ".png";
        const int fd = openDescriptor(path, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = std::strerror(errno);
            return "";
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                error = std::strerror(wrote < 0 ? errno : ENOSPC);
                ::close(fd);
                removeFile(path);
                return "";
            }
            done += static_cast<size_t>(wrote);
        }
        if (::close(fd) != 0) {
            error = std::strerror(errno);
            removeFile(path);
            return "";
        }
        return path;
    }
    error = "too many pictures of that frame";
    return "";
}

// F12: the frame on screen as a 320x200 PNG with its colour table, exact,
// and with --screenshot-scaled the window's picture as well, named by the
// show's time and the frame's index. One line says where each went.
void saveScreenshot() {
    if (!shownValid) return;
    const std::string folder = platformOptions.screenshotDir.empty() ? "." : platformOptions.screenshotDir;
    const SampleTime now = clockNow();
    const uint64_t ms = now * 1000 / kOutputRate;
    char stem[96];
    std::snprintf(stem, sizeof stem, "holvandrik-%um%02u.%03us-frame%06u", static_cast<unsigned>(ms / 60000),
                  static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000),
                  static_cast<unsigned>(shownIndex));
    uint8_t rgb[768];
    for (int i = 0; i < 768; ++i) rgb[i] = expandColour(shownColours[i]);
    std::string error;
    std::string path = writeNewPng(folder, stem, encodeIndexedPng(shownPixels, 320, 200, 1, 1, rgb), error);
    if (path.empty()) {
        std::fprintf(stderr, "holvandrik: cannot save the picture in %s: %s\n", folder.c_str(), error.c_str());
        return;
    }
    std::fprintf(stderr, "holvandrik: picture saved as %s\n", path.c_str());
    if (!platformOptions.screenshotScaled) return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    const PictureRect r = letterbox(width, height);
    if (r.w <= 0 || r.h <= 0) return;
    std::vector<uint32_t> scaled(static_cast<size_t>(r.w) * r.h);
    scaleCrisp(pixelsArgb, r.w, r.h, scaled.data(), r.w);
    std::vector<uint8_t> picture(scaled.size() * 4);
    for (size_t i = 0; i < scaled.size(); ++i) {
        picture[i * 4] = static_cast<uint8_t>(scaled[i] >> 16);
        picture[i * 4 + 1] = static_cast<uint8_t>(scaled[i] >> 8);
        picture[i * 4 + 2] = static_cast<uint8_t>(scaled[i]);
        picture[i * 4 + 3] = 255;
    }
    path = writeNewPng(folder, std::string(stem) + "-window", encodeRgbaPng(picture.data(), r.w, r.h), error);
    if (path.empty()) {
        std::fprintf(stderr, "holvandrik: cannot save the window's picture in %s: %s\n", folder.c_str(),
                     error.c_str());
        return;
    }
    std::fprintf(stderr, "holvandrik: window's picture saved as %s\n", path.c_str());
}

bool isModifier(SDL_Keycode key) {
    switch (key) {
        case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
        case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK:
            return true;
        default:
            return false;
    }
}

// True when the event was user input.
bool handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            setPaused(false);
            requestQuit();
            return true;
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
            // The host's own keys never reach the show as a key.
            if (key.sym == SDLK_F11 || (enter && (key.mod & KMOD_ALT))) {
                if (!event.key.repeat) toggleFullscreen();
            } else if (key.sym == SDLK_PAUSE) {
                if (!event.key.repeat) setPaused(!showPaused);
            } else if (key.sym == SDLK_F12) {
                if (!event.key.repeat) saveScreenshot();
            } else if (!isModifier(key.sym)) {
                // Any other key ends the show, paused or not.
                setPaused(false);
                pressKey();
            }
            return true;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    setPaused(false);
                    requestQuit();
                    return true;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                    needsRedraw = true;
                    break;
                default:
                    break;
            }
            return false;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            if (prescaleTexture) SDL_DestroyTexture(prescaleTexture);
            prescaleTexture = nullptr;
            needsRedraw = true;
            return false;
        default:
            return false;
    }
}

// One round through the display connection, then every event it brought;
// a picture that needs drawing again is drawn unless the caller draws next.
bool pumpEvents(bool drawNext = false) {
    bool input = false;
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) input = handle(event) || input;
    eventsPumped = true;
    if (needsRedraw && !drawNext) redraw();
    return input;
}

void destroyWindow() {
    if (prescaleTexture) SDL_DestroyTexture(prescaleTexture);
    if (frameTexture) SDL_DestroyTexture(frameTexture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    drawDirect = false;
    directWidth = 0;
    directHeight = 0;
    directPixels = nullptr;
    prescaleTexture = nullptr;
    prescaleWidth = 0;
    prescaleHeight = 0;
    frameTexture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

std::vector<uint8_t> iconPixels;
int iconSize = 0;

void applyIcon() {
    if (!window || iconSize == 0) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(iconPixels.data(), iconSize, iconSize, 32, iconSize * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// The window with a renderer (vsync'd where the driver can) and the frame
// texture. software: draw with the processor straight into the window.
bool createWindow(int width, int height, Uint32 flags, bool software, std::string& error) {
    // Hidden until the renderer is settled, so that no window that is
    // replaced ever appears.
    window = SDL_CreateWindow("HOLVANDRIK", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              flags | SDL_WINDOW_HIDDEN);
    if (!window) {
        error = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window, 320, 240);
    applyIcon();
    if (!software) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    }
    if (!renderer) {
        // The window's own pixels, handed to the display directly rather
        // than through OpenGL; scaled by scaleCrisp when their layout is
        // 0xXXRRGGBB, else by the software renderer.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (directSurface()) {
            drawDirect = true;
            return true;
        }
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer) {
        frameTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    }
    if (!renderer || !frameTexture) {
        error = SDL_GetError();
        destroyWindow();
        return false;
    }
    return true;
}

// True when the renderer draws through an OpenGL that runs on the processor
// (Mesa's llvmpipe or softpipe, as under a virtual X server).
bool glIsEmulated() {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    if (!SDL_GL_GetCurrentContext()) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    const unsigned char* name = getString(0x1F01);  // GL_RENDERER
    if (!name) return false;
    std::string lower;
    for (const unsigned char* c = name; *c; ++c) lower += static_cast<char>(std::tolower(*c));
    for (const char* emulated : {"llvmpipe", "softpipe", "software rasterizer", "swrast"}) {
        if (lower.find(emulated) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

bool windowOpen(bool startFullscreen, std::string& error) {
    if (window) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Unless a driver is asked for by name, only drivers that can show a
    // window are tried, and Wayland only in a Wayland session (probing it
    // elsewhere prints a complaint of its own).
    // An empty SDL_VIDEODRIVER asks for nothing (and would keep SDL from
    // taking our list of drivers).
    if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked && !*asked) {
#if defined(_WIN32)
        _putenv_s("SDL_VIDEODRIVER", "");  // removes it
#else
        unsetenv("SDL_VIDEODRIVER");
#endif
    }
    const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driverChosen) {
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const char* name = SDL_GetVideoDriver(i);
            if (!name || showsNothing(name) || (!wayland && std::strcmp(name, "wayland") == 0)) continue;
            if (!drivers.empty()) drivers += ',';
            drivers += name;
        }
        if (drivers.empty()) {
            error = "no display found: this SDL has no driver that shows a window";
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // SDL's own words tell an unreachable server from a library that
        // did not load or a mode that could not be set.
        error = driverChosen ? std::string(SDL_GetError()) : "no display found: " + std::string(SDL_GetError());
        return false;
    }
    // Drivers that show nothing count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && showsNothing(driver) && !driverChosen) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = "no display found";
        return false;
    }
    // A whole multiple of 320x240 that fits the desktop comfortably.
    int scale = 3;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        scale = std::max(1, std::min(desktop.w * 4 / 5 / 320, desktop.h * 4 / 5 / 240));
    }
    fullscreen = startFullscreen;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    bool made = createWindow(320 * scale, 240 * scale, flags, false, error);
    // OpenGL emulated on the processor spends far more time scaling than
    // the show spends drawing; the software renderer does the same scaling
    // for a fraction of that.
    if (made && glIsEmulated() && !std::getenv("SDL_RENDER_DRIVER")) {
        destroyWindow();
        made = createWindow(320 * scale, 240 * scale, flags, true, error);
    }
    if (!made) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_ShowWindow(window);
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    std::fill(std::begin(pixelsArgb), std::end(pixelsArgb), 0xFF000000u);
    shownValid = false;
    if (frameTexture) {
        SDL_SetTextureScaleMode(frameTexture, SDL_ScaleModeNearest);
        SDL_UpdateTexture(frameTexture, nullptr, pixelsArgb, 320 * 4);
    }
    redraw();
    return true;
}

void windowClose() {
    if (!window) return;
    destroyWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool windowIsOpen() { return window != nullptr; }

bool windowIsFullscreen() { return window && fullscreen; }

void windowShow(const uint8_t* pixels, const uint8_t* colours) {
    const bool sameColours = shownValid && std::memcmp(colours, shownColours, sizeof shownColours) == 0;
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i) {
        argb[i] = 0xFF000000u | uint32_t(expandColour(colours[i * 3])) << 16 |
                  uint32_t(expandColour(colours[i * 3 + 1])) << 8 | expandColour(colours[i * 3 + 2]);
    }
    for (int y = 0; y < 200; ++y) {
        const uint8_t* row = pixels + y * 320;
        uint8_t* shown = shownPixels + y * 320;
        changedRows[y] = !sameColours || std::memcmp(row, shown, 320) != 0;
        if (!changedRows[y]) continue;
        std::memcpy(shown, row, 320);
        uint32_t* out = pixelsArgb + y * 320;
        for (int x = 0; x < 320; ++x) out[x] = argb[row[x]];
    }
    std::memcpy(shownColours, colours, sizeof shownColours);
    shownValid = true;
    if (frameTexture) SDL_UpdateTexture(frameTexture, nullptr, pixelsArgb, 320 * 4);
    // Events are handled here too when the show has not waited since the
    // last frame, so the window answers even when every frame takes longer
    // than a refresh.
    if (!eventsPumped) pumpEvents(true);
    eventsPumped = false;
    redraw(false);
}

bool windowWaitEvents(int timeoutMs) {
    if (!window) return false;
    bool input = false;
    SDL_Event event;
    if (timeoutMs > 0 && SDL_WaitEventTimeout(&event, timeoutMs)) input = handle(event);
    return pumpEvents() || input;
}

namespace {

// The window as an output of the display.
struct WindowSink : FrameSink {
    void present(uint32_t index, const uint8_t* pixels, const uint8_t* colours) override {
        shownIndex = index;
        windowShow(pixels, colours);
    }
    bool finish() override {
        setPaused(false);
        setDisplayEventWait(nullptr);
        windowClose();
        return true;
    }
};

}  // namespace

void setWindowIcon(const uint8_t* rgba, int size) {
    iconPixels.assign(rgba, rgba + static_cast<size_t>(size) * size * 4);
    iconSize = size;
    applyIcon();
}

void openSdlWindow(bool fullscreen) {
    std::string error;
    if (!windowOpen(fullscreen, error)) {
        std::fprintf(stderr,
                     "holvandrik: cannot open a window (%s); use --record FILE to record the show, or "
                     "--headless to run it without a display\n",
                     error.c_str());
        std::exit(1);
    }
    displayAddSink(std::make_unique<WindowSink>());
    setDisplayEventWait(windowWaitEvents);
}
