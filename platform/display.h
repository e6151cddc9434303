#pragma once
// Where presented frames go: the outputs that the program opens when the
// picture opens (a window live, the recordings of --record on the virtual
// clock, nothing with --headless). The display knows nothing of them but
// this interface.
#include <cstdint>
#include <memory>

struct FrameSink {
    virtual ~FrameSink() = default;
    // index counts the presentations from 0, the start-up screen. pixels: the
    // 64000 bytes of the frame memory; colours: the 768-byte colour table.
    virtual void present(uint32_t index, const uint8_t* pixels, const uint8_t* colours) = 0;
    // Completes the output. False when that failed (already said on stderr).
    virtual bool finish() = 0;
    // The bytes written so far; kBytesOfTheFile: look at the size of the
    // output's file (ffmpeg writes it).
    static constexpr uint64_t kBytesOfTheFile = ~0ull;
    virtual uint64_t bytesWritten() const { return 0; }
};

// What opens the outputs when the picture opens (mode 13h): it adds them with
// displayAddSink. nullptr opens none.
void setDisplayOpener(void (*opener)());
void displayAddSink(std::unique_ptr<FrameSink> sink);

// Shows videoMemory through the current colour table on every output.
void displayPresent();
// Whether anything looks at a presentation's frame memory: an output (held
// or not), outputs that begin later (they begin with the picture that
// stands) or an observer. With none (--headless), a presentation need not
// put its frame there.
bool displayWatched();
// While held, presentations are counted (and observed) but reach no output.
void displayHold(bool hold);
// The presentations since the display was last opened.
uint32_t displayPresentations();
// Test hook: called with the index of every presented frame, after the
// outputs have it; nullptr removes it.
void setPresentObserver(void (*observer)(uint32_t index));

// Outputs that begin later (--start, --part): `begin` is called once, to
// open them (or release the hold), at the first presentation at or after
// time `at`, or before time moves on past `at` when no presentation comes
// then. Outputs that begin between two presentations get the picture that
// stands at once: the last presentation again, with its index, its frame
// inputs and the colour table it was presented with. nullptr: none.
void displayBeginAt(uint64_t at, void (*begin)());
// The outputs that begin later begin at the next presentation, whatever its time.
void displayBeginAtNextPresentation();
// Whether a later beginning has yet to come.
bool displayBeginPending();
// Called by the idle step before time moves on.
void displayBeforeTimeMoves();

// Opens the outputs (setVideoMode calls it for mode 13h).
void displayOpen();
// Finishes every output; when one of them failed, ends the program with
// status 1 once all are finished.
void displayClose();

// A live window's event handling, set by the host that opens one (nullptr
// when there is none): waits up to timeoutMs for a window event, then handles
// every pending one (a key makes a key pending, the close button requests
// the program to quit). True
// when it handled user input.
void setDisplayEventWait(bool (*wait)(int timeoutMs));
// False at once when no window is open.
bool displayWaitEvents(int timeoutMs);
bool displayHasWindow();
