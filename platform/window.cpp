#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/display_sinks.h"
#include "platform/keyboard.h"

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

std::mutex wakeMutex;
bool open = false;  // guarded by wakeMutex for windowWake
Uint32 wakeEvent = 0;

// The largest 4:3 rectangle inside the drawable area, centred.
SDL_Rect pictureRect() {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    int w = std::min(width, height * 4 / 3);
    int h = w * 3 / 4;
    if (w < 1 || h < 1) return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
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

void redraw() {
    needsRedraw = false;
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
            pressKey();
            return true;
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
            if (key.sym == SDLK_F11 || (enter && (key.mod & KMOD_ALT))) {
                if (!event.key.repeat) toggleFullscreen();
            } else if (!isModifier(key.sym)) {
                pressKey();
            }
            return true;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    pressKey();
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

bool pumpEvents() {
    bool input = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) input = handle(event) || input;
    if (needsRedraw) redraw();
    return input;
}

}  // namespace

bool windowOpen(bool startFullscreen, std::string& error) {
    if (window) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; those
    // count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(wanted && std::strstr(wanted, driver))) {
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
    window = SDL_CreateWindow("HOLVANDRIK", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                              flags);
    if (!window) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetWindowMinimumSize(window, 320, 240);
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) {
        frameTexture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    }
    if (!renderer || !frameTexture) {
        error = SDL_GetError();
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetTextureScaleMode(frameTexture, SDL_ScaleModeNearest);
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    std::fill(std::begin(pixelsArgb), std::end(pixelsArgb), 0xFF000000u);
    SDL_UpdateTexture(frameTexture, nullptr, pixelsArgb, 320 * 4);
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        if (wakeEvent == 0) wakeEvent = SDL_RegisterEvents(1);
        open = true;
    }
    redraw();
    return true;
}

void windowClose() {
    if (!window) return;
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        open = false;
    }
    if (prescaleTexture) SDL_DestroyTexture(prescaleTexture);
    SDL_DestroyTexture(frameTexture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    prescaleTexture = nullptr;
    frameTexture = nullptr;
    renderer = nullptr;
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool windowIsOpen() { return window != nullptr; }

void windowShow(const uint8_t* pixels, const uint8_t* colours) {
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i) {
        argb[i] = 0xFF000000u | uint32_t(expandColour(colours[i * 3])) << 16 |
                  uint32_t(expandColour(colours[i * 3 + 1])) << 8 | expandColour(colours[i * 3 + 2]);
    }
    for (int i = 0; i < 64000; ++i) pixelsArgb[i] = argb[pixels[i]];
    SDL_UpdateTexture(frameTexture, nullptr, pixelsArgb, 320 * 4);
    // Events are handled here too, so the window answers even when every
    // frame takes longer than a refresh and the show never waits.
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    redraw();
}

bool windowWaitEvents(int timeoutMs) {
    if (!window) return false;
    SDL_Event event;
    bool input = false;
    if (SDL_WaitEventTimeout(&event, timeoutMs)) input = handle(event);
    return pumpEvents() || input;
}

void windowWake() {
    std::lock_guard<std::mutex> lock(wakeMutex);
    if (!open) return;
    SDL_Event event = {};
    event.type = wakeEvent;
    SDL_PushEvent(&event);
}
