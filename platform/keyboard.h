#pragma once
// Stand-in for the keyboard: only a test whether a key is pending. Kept: the
// key is never read. A key press, the window's close button and SIGINT,
// SIGTERM or SIGHUP make a key pending; the close button and the signals
// also request the program to quit.
bool keyPending();
// Makes a key pending (the window, the signal handler and tests use it).
void pressKey();
// Forgets a pending key, a quit request, the signals that came and the
// signal that made them (a new run of the show starts with none).
void clearKeyPending();
// A request to end the program at once (the window's close button, SIGINT,
// SIGTERM, SIGHUP). It makes a key pending as well, so the show ends as on a
// key; and unlike a key it also ends the start-up screen's waits and the
// fade-out. Recordings are finished as at any end.
bool quitRequested();
void requestQuit();
// A descriptor that becomes readable once a quit is requested, for a wait
// on other descriptors that a quit must end (a signal that comes before the
// wait starts is not missed). -1 before catchInterrupts.
int quitDescriptor();
// From now on SIGINT, SIGTERM and SIGHUP request the program to quit. The
// second and the third signal change nothing (the recordings are being
// finished); the fourth ends the program at once, saying that recordings may
// be incomplete. SIGPIPE and SIGXFSZ are ignored, so that a write into a
// pipe without a reader, or past the file-size limit, fails with its error
// and only that recording fails.
void catchInterrupts();
// The signal that requested the quit (the first one that came), 0 when none did.
int interruptingSignal();
