// The canvas's script interface: the Vantoro object that games and the container talk to,
// built on the native classes that `_native` offers (the host object where there is one).
var Vantoro = (function () {
    var Host = _native.Vantoro;
    var vantoro = Host ? new Host() : {};

    // An accelerometer sample in m/s²; the container replaces Vantoro._accel (and
    // Vantoro._accelWG, gravity included) as samples come in.
    function Acceleration(x, y, z, isCanvas) {
        this.x = x;
        this.y = y;
        this.z = z;
        this.isCanvas = isCanvas;
    }
    vantoro.Acceleration = Acceleration;
    vantoro._accel = new Acceleration(0, 0, 0, false);
    vantoro._accelWG = new Acceleration(0, 0, 0, false);

    // Whether the canvas is on screen; the container calls these as it shows and hides it.
    vantoro.shown = false;
    vantoro.wasShown = function () {
        vantoro.shown = true;
    };
    vantoro.willBeHidden = function () {
        vantoro.shown = false;
    };

    // The frame rate the screen canvas last measured.
    vantoro.fps = 0;
    vantoro.updateFPS = function (fps) {
        vantoro.fps = fps;
    };

    // Timers belong to the host object; without one there are none to cancel.
    var context = vantoro.context || {};
    context.cancelAllTimers = function () {
        if (vantoro.cancelAllTimers) {
            vantoro.cancelAllTimers();
        }
    };
    vantoro.context = context;

    // Touches reach listeners by type ("touchstart", "touchmove", "touchend") as events with
    // the canvas coordinates x and y. The touch input is made with the first listener, since
    // the newest touch input takes the canvas's touches.
    var touchListeners = { touchstart: [], touchmove: [], touchend: [] };
    var touchInput = null;
    function dispatchTouch(type) {
        return function (x, y) {
            var listeners = touchListeners[type].slice();
            for (var i = 0; i < listeners.length; i++) {
                listeners[i]({ type: type, x: x, y: y });
            }
        };
    }
    function listenToTouches() {
        if (touchInput || !_native.TouchInput) {
            return;
        }
        touchInput = new _native.TouchInput();
        touchInput.touchStart(dispatchTouch("touchstart"));
        touchInput.touchMove(dispatchTouch("touchmove"));
        touchInput.touchEnd(dispatchTouch("touchend"));
    }
    vantoro.addEventListener = function (type, listener) {
        var listeners = touchListeners[type];
        if (!listeners || typeof listener !== "function" || listeners.indexOf(listener) >= 0) {
            return;
        }
        listenToTouches();
        listeners.push(listener);
    };
    vantoro.removeEventListener = function (type, listener) {
        var listeners = touchListeners[type] || [];
        var index = listeners.indexOf(listener);
        if (index >= 0) {
            listeners.splice(index, 1);
        }
    };

    // The screen canvas, which is its own drawing context: the canvas command sets its frame
    // rate and lets it go through Vantoro.canvas.context.
    var canvas = new _native.ScreenCanvas();
    canvas.context = canvas.getContext();
    vantoro.canvas = canvas;

    return vantoro;
})();

// What a page's scripts find around a canvas: timers, the console and local storage, on the
// host object's services. Calls pass their arguments as given, so the host's checks hold.
(function (global) {
    ["setTimeout", "setInterval", "clearTimeout", "clearInterval"].forEach(function (name) {
        global[name] = function () {
            return Vantoro[name] ? Vantoro[name].apply(Vantoro, arguments) : undefined;
        };
    });
    global.console = global.console || {};
    global.console.log = function () {
        if (Vantoro.log) {
            Vantoro.log(Array.prototype.join.call(arguments, " "));
        }
    };
    if (_native.LocalStorage) {
        global.localStorage = new _native.LocalStorage();
    }
    if (_native.Audio) {
        global.Audio = _native.Audio;
    }

    // The image of canvas scripts: setting `src` reads the picture's size into `width` and
    // `height` and keeps the native texture, which the canvas draws from, in `data`. `onload`
    // follows on a later turn, as in a page, once a picture was read.
    function Image() {
        this.data = null;
        this.width = 0;
        this.height = 0;
        this.onload = null;
        this._src = "";
    }
    Object.defineProperty(Image.prototype, "src", {
        get: function () {
            return this._src;
        },
        set: function (src) {
            var image = this;
            image._src = String(src);
            image.width = 0;
            image.height = 0;
            image.data = new _native.Texture(image._src, function (width, height) {
                image.width = width;
                image.height = height;
            });
            if (image.width > 0) {
                global.setTimeout(function () {
                    if (typeof image.onload === "function") {
                        image.onload();
                    }
                }, 0);
            }
        }
    });
    global.Image = Image;
})(this);
