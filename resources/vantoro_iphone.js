// The page side of the container's script bridge.
//
// A page calls native code with Vantoro.exec(className, method, args, options). Each call
// becomes an address "vantoro://<className>.<method>/<arg>/<arg>?<options as JSON>" that the
// container refuses and runs instead. Calls wait in Vantoro.queue and leave one at a time:
// the container sets Vantoro.queue.ready to true as it takes a call, and that lets the next
// one go. A call is handed to the container's message handler when the page has one, which
// costs no navigation; otherwise it leaves through a fresh hidden iframe, because several
// navigations of the main frame in one script run are merged into the last one and the
// others are lost.
// Answers come back as DOM events ("vantoro.<area>.<event>") dispatched on the document.
var Vantoro = window.Vantoro || {};

Vantoro.queue = (function () {
    var queue = { calls: [] };
    var ready = true;

    function send(url) {
        var handlers = window.webkit && window.webkit.messageHandlers;
        if (handlers && handlers.vantoro) {
            handlers.vantoro.postMessage(url);
            return;
        }
        var frame = document.createElement('iframe');
        frame.style.display = 'none';
        frame.src = url;
        document.documentElement.appendChild(frame);
        frame.parentNode.removeChild(frame);
    }

    function sendNext() {
        if (!ready || queue.calls.length === 0) return;
        ready = false;
        send(queue.calls.shift());
    }

    // The container's "Vantoro.queue.ready = true;" arrives while it is taking the call;
    // the next call leaves from a fresh task, not from inside that evaluation.
    Object.defineProperty(queue, 'ready', {
        get: function () { return ready; },
        set: function (value) {
            ready = !!value;
            if (ready && queue.calls.length > 0) setTimeout(sendNext, 0);
        },
        enumerable: true
    });

    queue.push = function (url) {
        queue.calls.push(url);
        sendNext();
    };
    return queue;
})();

Vantoro.exec = function (className, method, args, options) {
    var url = 'vantoro://' + className + '.' + method;
    var list = args || [];
    for (var i = 0; i < list.length; i++) {
        var arg = list[i];
        url += '/' + encodeURIComponent(arg === undefined || arg === null ? '' : arg);
    }
    url += '?' + encodeURIComponent(JSON.stringify(options || {}));
    Vantoro.queue.push(url);
};

// State the container's commands keep on the page. Further areas join here as their
// commands arrive.
Vantoro.device = Vantoro.device || {};

// Acceleration in g along the device's axes; the container replaces Vantoro._accel with each
// sample while the accelerometer command runs.
Vantoro.Acceleration = function (x, y, z, isCanvas) {
    this.x = x;
    this.y = y;
    this.z = z;
    this.isCanvas = !!isCanvas;
};

// Position and compass: the container calls set<Value> or setError; the page reads the last
// value (Vantoro.geolocation.location, Vantoro.compass.heading) and the last error.
(function () {
    function source(valueName) {
        var state = { error: null };
        state[valueName] = null;
        state['set' + valueName.charAt(0).toUpperCase() + valueName.slice(1)] = function (value) {
            state[valueName] = value;
            state.error = null;
        };
        state.setError = function (message) {
            state.error = message;
        };
        return state;
    }
    Vantoro.geolocation = source('location');
    Vantoro.compass = source('heading');
})();

// The streaming player: the container sets Vantoro.player.audioInfo with the background
// sound's time and length, in seconds, when the page asks for them.
Vantoro.AudioInfo = function (currentTime, length) {
    this.currentTime = currentTime;
    this.length = length;
};
Vantoro.player = Vantoro.player || { audioInfo: new Vantoro.AudioInfo(0, 0) };
