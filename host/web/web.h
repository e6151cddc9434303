#pragma once
// The browser host: the canvas, the Web Audio device, the viewer's start and
// the idle wait that yields to the browser. The page's side is
// host/web/library.js and host/web/index.html.

// Opens the canvas as the show's one output and hands it the keys (a key
// ends the show; F11, Alt+Enter and a double-click toggle full screen).
void openWebCanvas(bool fullscreen);
// Adds the Web Audio device (muted with ?mute: it still keeps the clock).
void addWebAudioDevice();
// Waits, yielding to the browser, until the viewer clicks or presses a key,
// then starts the sound and counts the refreshes afresh from then.
void awaitWebStart();
// Makes the live idle step yield to the browser instead of blocking.
void useWebIdleWait();
// Tells the page that the program has ended with `status`.
void reportWebEnd(int status);
