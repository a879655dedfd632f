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
    if (!context.cancelAllTimers) {
        context.cancelAllTimers = function () {};
    }
    vantoro.context = context;

    // The drawing context of the screen canvas: the frame rate asked for, and whether the
    // game still holds the canvas.
    var canvas = vantoro.canvas || {};
    var drawing = canvas.context || {};
    drawing.fps = drawing.fps || 0;
    drawing.attached = true;
    if (!drawing.setFPS) {
        drawing.setFPS = function (fps) {
            drawing.fps = fps;
        };
    }
    if (!drawing.detach) {
        drawing.detach = function () {
            drawing.attached = false;
        };
    }
    canvas.context = drawing;
    vantoro.canvas = canvas;

    return vantoro;
})();
