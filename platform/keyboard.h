#pragma once
// Stand-in for the keyboard: only a test whether a key is pending; the key is
// never read. A key press, the window's close button and SIGINT, SIGTERM or
// SIGHUP make a key pending.
bool keyPending();
// Makes a key pending (the window, the signal handler and tests use it).
void pressKey();
// Forgets a pending key and the signal that made it (a new run of the show
// starts with none).
void clearKeyPending();
// From now on SIGINT, SIGTERM and SIGHUP make a key pending (a second one
// ends the program).
void catchInterrupts();
// The signal that made the key pending (the first one that came), 0 when none did.
int interruptingSignal();
