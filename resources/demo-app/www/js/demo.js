// The demo page: shows what the container tells it and calls a few commands through the
// bridge. Everything it shows is also written to the container's log, so a terminal run shows
// it too.
(function () {
  'use strict';

  var WAIT_FOR_CONTAINER_MS = 10000;

  function report(text) {
    if (window.console) console.log(text);
    if (window.Vantoro && Vantoro.exec) Vantoro.exec('VantoroDebug', 'log', ['demo: ' + text, 'INFO']);
  }

  function show(listId, name, value) {
    var list = document.getElementById(listId);
    var term = document.createElement('dt');
    var detail = document.createElement('dd');
    term.textContent = name;
    detail.textContent = typeof value === 'string' ? value : JSON.stringify(value);
    list.appendChild(term);
    list.appendChild(detail);
    report(name + ' = ' + detail.textContent);
  }

  function setStatus(text, kind) {
    var status = document.getElementById('status');
    status.textContent = text;
    status.className = kind;
    report(text);
  }

  // One bridge call in the list; the answer, if the command sends one, fills in later.
  function call(className, method, args, answerEvent) {
    var item = document.createElement('li');
    var answer = document.createElement('span');
    item.textContent = className + '.' + method + '(' + args.map(JSON.stringify).join(', ') + ')';
    answer.className = 'answer';
    answer.textContent = answerEvent ? 'waiting for ' + answerEvent : 'sent (this command does not answer)';
    item.appendChild(answer);
    document.getElementById('calls').appendChild(item);

    if (answerEvent) {
      document.addEventListener(answerEvent, function handler(e) {
        document.removeEventListener(answerEvent, handler);
        answer.textContent = answerEvent + ': success=' + e.success + (e.url ? ' url=' + e.url : '');
        answer.className = 'answer ' + (e.success ? 'ok' : 'failed');
        report('answer ' + answer.textContent);
      });
    }
    report('call ' + item.firstChild.textContent);
    Vantoro.exec(className, method, args);
  }

  function showContainer() {
    setStatus('Running inside the container', 'ready');
    show('identity', 'application', Vantoro.app);
    show('identity', 'release', Vantoro.release);
    show('identity', 'package', Vantoro.package);
    show('identity', 'web root', Vantoro.webRoot);

    show('state', 'isnative', Vantoro.isnative);
    show('state', 'istest', Vantoro.istest);
    show('state', 'device kind', Vantoro.istablet ? 'tablet' : 'phone');
    show('state', 'updateAvailable', Vantoro.updateAvailable);
    show('state', 'updateMessage', Vantoro.updateMessage);
    show('state', 'cookies', Vantoro.cookies);
    show('state', 'mediacache', Vantoro.mediacache);
    show('state', 'recordinglist', Vantoro.recordinglist);

    // Each cookie is an object holding its value text.
    var cookie = Vantoro.cookies && Vantoro.cookies['demo.visits'];
    var visits = cookie ? parseInt(cookie.value, 10) || 0 : 0;
    call('VantoroDebug', 'log', ['hello from the demo page', 'INFO']);
    call('VantoroCache', 'setCookie', ['demo.visits', String(visits + 1)]);
    call('VantoroCache', 'addToMediaCache', [Vantoro.webRoot + 'css/demo.css', 'demo-css'], 'vantoro.cache.media.add');
    call('VantoroCache', 'removeFromMediaCache', ['http://localhost/not-cached.png'], 'vantoro.cache.media.remove');
    startSensors();
    startDevice();
  }

  var MANIFEST_CACHING_MS = 2000;

  // The device properties the page received, the connection and a few device operations.
  function startDevice() {
    ['model', 'version', 'density', 'portwidth', 'portheight', 'connection'].forEach(function (key) {
      show('device', key, VantoroInit[key]);
    });
    var answer = document.getElementById('device-answer');
    function tell(text) {
      answer.textContent = text;
      report('device: ' + text);
    }
    document.addEventListener('vantoro.device.connection.update', function () {
      tell('connection: ' + Vantoro.device.connection);
    });
    document.addEventListener('vantoro.device.remote.close', function () { tell('remote site closed'); });
    document.addEventListener('vantoro.device.barcode.scan', function (e) {
      tell('scanned ' + e.codetype + ': ' + e.codedata);
    });
    function onClick(id, action) { document.getElementById(id).addEventListener('click', action); }
    onClick('update-connection', function () { Vantoro.exec('VantoroDevice', 'updateConnection', []); });
    onClick('open-remote', function () {
      Vantoro.exec('VantoroDevice', 'showRemoteSite', [Vantoro.webRoot + 'remote.html', '10', '30', '0', '0']);
    });
    onClick('scan', function () { Vantoro.exec('VantoroDevice', 'scanBarcode', []); });
    onClick('manifest', function () {
      Vantoro.exec('VantoroDevice', 'startManifestCaching', []);
      setTimeout(function () { Vantoro.exec('VantoroDevice', 'endManifestCaching', []); }, MANIFEST_CACHING_MS);
    });
    Vantoro.exec('VantoroDevice', 'updateConnection', []);
    // The page is drawn: the splash screen can go.
    requestAnimationFrame(function () { Vantoro.exec('VantoroDevice', 'hideSplashScreen', []); });
  }

  var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  var SENSOR_REFRESH_MS = 250;

  // "MMM dd, yyyy", the calendar command's form.
  function calendarDate(date) {
    var day = date.getDate();
    return MONTHS[date.getMonth()] + ' ' + (day < 10 ? '0' : '') + day + ', ' + date.getFullYear();
  }

  function fixed(value) { return typeof value === 'number' ? value.toFixed(3) : String(value); }

  // The container sets the latest values on Vantoro; the page shows them as they change.
  function showSensors() {
    var a = Vantoro._accel;
    var here = Vantoro.geolocation.location;
    var heading = Vantoro.compass.heading;
    document.getElementById('acceleration').textContent = a ? fixed(a.x) + ', ' + fixed(a.y) + ', ' + fixed(a.z) + ' g' : '\u2013';
    document.getElementById('position').textContent = here
      ? fixed(here.coords.latitude) + ', ' + fixed(here.coords.longitude)
      : (Vantoro.geolocation.error || '\u2013');
    document.getElementById('heading').textContent = heading
      ? fixed(heading.trueHeading) + '\u00b0'
      : (Vantoro.compass.error || '\u2013');
  }

  function startSensors() {
    call('VantoroAccelerometer', 'start', []);
    call('VantoroLocation', 'startLocation', []);
    call('VantoroLocation', 'startHeading', []);
    setInterval(showSensors, SENSOR_REFRESH_MS);

    var answer = document.getElementById('calendar-answer');
    document.addEventListener('vantoro.calendar.event.add', function (e) {
      answer.textContent = e.success ? 'added' : 'not added';
      answer.className = 'answer ' + (e.success ? 'ok' : 'failed');
      report('calendar: ' + answer.textContent);
    });
    document.getElementById('add-to-calendar').addEventListener('click', function () {
      var today = calendarDate(new Date());
      Vantoro.exec('VantoroCalendar', 'addEvent', ['tolbin demo', today, today]);
    });
  }

  // The container's lifecycle events, with the query of the address that last opened it.
  function listLifecycleEvents() {
    ['pause', 'suspend', 'resume', 'continue'].forEach(function (name) {
      document.addEventListener('vantoro.device.' + name, function (e) {
        var item = document.createElement('li');
        item.textContent = e.type + ' queryString=' + JSON.stringify(Vantoro.device.queryString || '');
        document.getElementById('lifecycle').appendChild(item);
        report('lifecycle ' + item.textContent);
      });
    });
  }

  // The container fills Vantoro after the page has loaded.
  function waitForContainer(waited) {
    if (window.Vantoro && Vantoro.isnative === true) {
      showContainer();
    } else if (waited >= WAIT_FOR_CONTAINER_MS) {
      setStatus('Not inside the container: its page initialisation never arrived', 'failed');
    } else {
      setTimeout(function () { waitForContainer(waited + 100); }, 100);
    }
  }

  // The canvas game draws a banner beneath the page, which turns transparent around its
  // sections, and reports the canvas's frame rate to this page.
  function startCanvas() {
    document.addEventListener('demo.canvas.fps', function (e) {
      document.getElementById('canvas-fps').textContent = e.detail.fps + ' frames/s';
    });
    // Its boxes tumble onto the ground; each new contact is listed.
    document.addEventListener('demo.canvas.contact', function (e) {
      var contacts = document.getElementById('canvas-contacts');
      contacts.textContent = (contacts.textContent ? contacts.textContent + ', ' : '') + e.detail;
    });
    document.getElementById('start-canvas').addEventListener('click', function () {
      document.body.classList.add('canvas-shown');
      Vantoro.exec('VantoroCanvas', 'load', ['js/canvas-game.js']);
      Vantoro.exec('VantoroCanvas', 'setFPS', ['30']);
      Vantoro.exec('VantoroCanvas', 'show', []);
    });
  }

  window.addEventListener('load', function () {
    listLifecycleEvents();
    startCanvas();
    waitForContainer(0);
  });
})();
