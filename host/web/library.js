// The browser host's side in the page (linked with --js-library): the
// functions the host's C++ calls. The page (index.html) holds the state in
// window.holvandrik; these only move data between it and the program.
mergeInto(LibraryManager.library, {
  webCanvasOpen: function (fullscreen) { holvandrik.canvasOpen(fullscreen !== 0); },
  webCanvasShow: function (index, inputs, picture) {
    // FrameInputs: kind, scene, frameCounter, noiseIndex (bytes), songPos,
    // songRow (signed 16-bit), sceneTime, retraceTicks (16-bit).
    holvandrik.canvasShow(index, {
      kind: HEAPU8[inputs], scene: HEAPU8[inputs + 1], frameCounter: HEAPU8[inputs + 2],
      noiseIndex: HEAPU8[inputs + 3], songPos: HEAP16[(inputs + 4) >> 1], songRow: HEAP16[(inputs + 6) >> 1],
      sceneTime: HEAPU16[(inputs + 8) >> 1], retraceTicks: HEAPU16[(inputs + 10) >> 1],
    }, picture);
  },
  webCanvasPut: function (x, y, width, height, pixels, firstLine, lines) {
    holvandrik.canvasPut(x, y, width, height, pixels, firstLine, lines);
  },
  webCanvasClose: function () { holvandrik.canvasClose(); },
  webTakeInput: function () { return holvandrik.takeInput() ? 1 : 0; },
  webAudioOpen: function () { return holvandrik.audioOpen() ? 1 : 0; },
  webAudioStart: function () { holvandrik.audioStart(); },
  webAudioPosition: function () { return holvandrik.audioPosition(); },
  webAudioClose: function () { holvandrik.audioClose(); },
  webAudioQueue: function (stereo, frames, first) {
    holvandrik.audioQueue(HEAP16.slice(stereo >> 1, (stereo >> 1) + frames * 2), first);
  },
  webAudioTopUp: function () { holvandrik.audioTopUp(); },
  webStarted: function () { return holvandrik.started ? 1 : 0; },
  webStartSound: function (runsUp) { holvandrik.startSound(runsUp !== 0); },
  webSleep: function (milliseconds) {
    return Asyncify.handleSleep(function (wakeUp) { holvandrik.sleep(milliseconds, wakeUp); });
  },
  webYield: function () {
    return Asyncify.handleSleep(function (wakeUp) { holvandrik.yieldTurn(wakeUp); });
  },
  webEnded: function (status) { holvandrik.ended(status); },
});
