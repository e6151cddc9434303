// The browser host's side in the page (linked with --js-library): the
// functions the host's C++ calls. The page (index.html) holds the state in
// window.holvandrik; these only move data between it and the program.
mergeInto(LibraryManager.library, {
  webCanvasOpen: function (fullscreen) { holvandrik.canvasOpen(fullscreen !== 0); },
  webCanvasShow: function (index, rgba) { holvandrik.canvasShow(index, HEAPU8.subarray(rgba, rgba + 256000)); },
  webCanvasClose: function () { holvandrik.canvasClose(); },
  webTakeInput: function () { return holvandrik.takeInput() ? 1 : 0; },
  webAudioOpen: function () { return holvandrik.audioOpen() ? 1 : 0; },
  webAudioStart: function () { holvandrik.audioStart(); },
  webAudioPosition: function () { return holvandrik.audioPosition(); },
  webAudioClose: function () { holvandrik.audioClose(); },
  webStarted: function () { return holvandrik.started ? 1 : 0; },
  webStartSound: function () { holvandrik.startSound(); },
  webEnded: function (status) { holvandrik.ended(status); },
});
