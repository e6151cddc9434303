#pragma once
// Stand-in for the keyboard: only a test whether a key is pending; the key is
// never read. A key press, the window's close button and SIGINT make a key pending.
bool keyPending();
// Makes a key pending (the window, the signal handler and tests use it).
void pressKey();
