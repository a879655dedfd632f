// The demo's canvas game: sprites moved on an interval. Once a second it tells the page how
// many frames it made, through the page's web view.
var sprites = [];
for (var i = 0; i < 8; i++) {
    sprites.push({ x: i * 40, y: i * 60, dx: 3 + i, dy: 2 + i });
}
var frames = 0;
var FRAME_MS = 33;

function step() {
    sprites.forEach(function (sprite) {
        sprite.x += sprite.dx;
        sprite.y += sprite.dy;
        if (sprite.x < 0 || sprite.x > 640) sprite.dx = -sprite.dx;
        if (sprite.y < 0 || sprite.y > 960) sprite.dy = -sprite.dy;
    });
    frames++;
}

function report() {
    var first = sprites[0];
    Vantoro.executeJavascriptInWebView(
        "document.dispatchEvent(new CustomEvent('demo.canvas.fps', { detail: { fps: " + frames +
            ", x: " + first.x + ", y: " + first.y + " } }));");
    frames = 0;
}

setInterval(step, FRAME_MS);
setInterval(report, 1000);
