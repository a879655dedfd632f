// The demo's recorder: records from the microphone (or the container's simulated source), stops,
// and plays the newest recording; the list is Vantoro.recordinglist, kept by the container.
(function () {
  'use strict';

  var lastAddress = '';

  function byId(id) { return document.getElementById(id); }

  function showList() {
    var list = byId('recordings');
    list.textContent = '';
    (Vantoro.recordinglist || []).forEach(function (name) {
      var item = document.createElement('li');
      item.textContent = name;
      list.appendChild(item);
    });
  }

  function setButtons(recording) {
    byId('record').disabled = recording;
    byId('stop').disabled = !recording;
    byId('play').disabled = recording || !lastAddress;
  }

  // Every audio event shows its text; the ones that change what can be done also set the buttons.
  function listen(name, then) {
    document.addEventListener('vantoro.audio.' + name, function (e) {
      byId('audio-status').textContent = name + ': ' + e.text;
      if (then) then(e);
    });
  }

  listen('record.start', function () { setButtons(true); });
  listen('record.error', function () { setButtons(false); });
  listen('record.busy');
  listen('record.stop', function (e) {
    if (e.url) lastAddress = e.url;
    setButtons(false);
    showList();
  });
  listen('play.start');
  listen('play.stop');
  listen('play.error');

  function start() {
    if (!window.Vantoro || Vantoro.isnative !== true) {
      setTimeout(start, 100);
      return;
    }
    var names = Vantoro.recordinglist || [];
    if (names.length) lastAddress = '/' + names[names.length - 1];
    showList();
    setButtons(false);
    byId('record').onclick = function () { Vantoro.exec('VantoroAudio', 'startRecording', ['lpcm', '44100', '2']); };
    byId('stop').onclick = function () { Vantoro.exec('VantoroAudio', 'stopRecording', []); };
    byId('play').onclick = function () { Vantoro.exec('VantoroAudio', 'startPlaying', [lastAddress]); };
  }

  window.addEventListener('load', start);
})();
