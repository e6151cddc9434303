#pragma once
// Stand-in for the keyboard: only a test whether a key is pending. Kept: the
// key is never read. A key press, the window's close button and SIGINT make a key pending.
bool keyPending();
// Makes a key pending (the window, the signal handler and tests use it).
void pressKey();
// Forgets a pending key (a new run of the show starts with none).
void clearKeyPending();
// From now on SIGINT makes a key pending (a second one ends the program).
void catchInterrupts();
