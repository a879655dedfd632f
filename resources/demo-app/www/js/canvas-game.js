// The demo's canvas game: a banner in a bitmap font across the bottom of the screen canvas,
// beneath the page, drawn again with the frame rate whenever the canvas reports it. The page
// hears the rate too.
var font = new _native.Font('img/banner-font.png');
var screen = Vantoro.canvas;

function drawBanner(fps) {
    var middle = screen.width / 2;
    var bottom = screen.height - 40;
    screen.clear();
    screen.drawFont(font, 'tolbin canvas', middle, bottom - 28, 2);
    screen.drawFont(font, fps + ' frames/s', middle, bottom, 2);
}

var keepRate = Vantoro.updateFPS;
Vantoro.updateFPS = function (fps) {
    keepRate(fps);
    drawBanner(fps);
    Vantoro.executeJavascriptInWebView(
        "document.dispatchEvent(new CustomEvent('demo.canvas.fps', { detail: { fps: " + fps + " } }));");
};

drawBanner(0);
