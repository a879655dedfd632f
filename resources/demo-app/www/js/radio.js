// The demo's radio: a stream of the demo's own melody, served by the container's local server,
// plays on the player screen; the page follows its events and plays a sound effect from the
// sound pool. The page starts the radio itself once the container is there, so a run without
// anyone at the window (under Xvfb) still plays it and logs its start.
(function () {
  'use strict';

  var STREAM = 'media/demo-radio.mp3';
  var EFFECT = 'sounds/click.wav';
  var EVENTS = ['shoutcast.start', 'shoutcast.stop', 'shoutcast.pause', 'shoutcast.play', 'shoutcast.busy',
                'shoutcast.error', 'show', 'hide', 'sound.error'];

  function byId(id) { return document.getElementById(id); }

  function player(method, args) { Vantoro.exec('VantoroPlayer', method, args || []); }

  function log(text) {
    byId('radio-status').textContent = text;
    Vantoro.exec('VantoroDebug', 'log', ['demo: radio ' + text, 'INFO']);
  }

  function startRadio() {
    player('setColors', ['#203040', '#4080C0', '#80C0FF', '#FFC040']);
    player('startShoutcast', [Vantoro.webRoot + STREAM, 'false']);
  }

  function setUp() {
    EVENTS.forEach(function (name) {
      document.addEventListener('vantoro.player.' + name, function () { log(name); });
    });
    document.addEventListener('vantoro.player.track.change', function () {
      var track = Vantoro.playingtrack || {};
      byId('now-playing').textContent = [track.artist, track.title].filter(Boolean).join(' \u2013 ') || '\u2013';
    });
    byId('radio-start').addEventListener('click', startRadio);
    byId('radio-show').addEventListener('click', function () { player('show'); });
    byId('radio-hide').addEventListener('click', function () { player('hide'); });
    byId('radio-stop').addEventListener('click', function () {
      player('stop');
      byId('now-playing').textContent = '\u2013';
    });
    byId('radio-click').addEventListener('click', function () { player('playSound', [EFFECT]); });
    player('loadSound', [EFFECT, '2']);
    startRadio();
  }

  // The container fills Vantoro after the page has loaded.
  function whenContainer() {
    if (window.Vantoro && Vantoro.isnative === true) setUp();
    else setTimeout(whenContainer, 100);
  }

  window.addEventListener('load', whenContainer);
})();
