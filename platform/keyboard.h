#pragma once
// Stand-in for the keyboard: only a test whether a key is pending. Kept: the
// key is never read. A key press, the window's close button and SIGINT,
// SIGTERM or SIGHUP make a key pending; the close button and the signals
// also request the program to quit.
bool keyPending();
// Makes a key pending (the window, the signal handler and tests use it).
void pressKey();
// Forgets a pending key, a quit request and the signal that made them (a
// new run of the show starts with none).
void clearKeyPending();
// A request to end the program at once (the window's close button, SIGINT,
// SIGTERM, SIGHUP). It makes a key pending as well, so the show ends as on a
// key; and unlike a key it also ends the start-up screen's waits and the
// fade-out. Recordings are finished as at any end.
bool quitRequested();
void requestQuit();
// From now on SIGINT, SIGTERM and SIGHUP request the program to quit (a
// second one of the same signal ends the program at once).
void catchInterrupts();
// The signal that requested the quit (the first one that came), 0 when none did.
int interruptingSignal();
