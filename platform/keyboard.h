#pragma once
// Stand-in for the keyboard: only a test whether a key is pending. Kept: the
// key is never read. A key press, the window's close button and SIGINT or
// SIGTERM make a key pending; the close button and the signals also request
// the program to quit.
bool keyPending();
// Makes a key pending (the window, the signal handler and tests use it).
void pressKey();
// Forgets a pending key and a quit request (a new run of the show starts with neither).
void clearKeyPending();
// A request to end the program at once (the window's close button, SIGINT,
// SIGTERM). It makes a key pending as well, so the show ends as on a key;
// and unlike a key it also ends the start-up screen's waits and the fade-out.
bool quitRequested();
void requestQuit();
// From now on SIGINT and SIGTERM request the program to quit (a second one
// of the same signal ends the program at once).
void catchInterrupts();
