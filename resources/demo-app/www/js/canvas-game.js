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

// A few boxes tumble onto the ground; the page hears of each landing.
var boxWorld = new b2World(new b2Vec2(0, -10), true);
var groundDef = new b2BodyDef();
groundDef.position.Set(0, -1);
var groundShape = new b2PolygonShape();
groundShape.SetAsBox(20, 1);
boxWorld.CreateBody(groundDef).CreateFixture2(groundShape);
var boxShape = new b2PolygonShape();
boxShape.SetAsBox(0.5, 0.5);
var boxDef = new b2BodyDef();
boxDef.type = b2Body.b2_dynamicBody;
var boxes = [];
for (var b = 0; b < 4; b++) {
    boxDef.position.Set(b * 0.7 - 1, 3 + b * 1.5);
    boxDef.angle = b * 0.4;
    boxDef.userData = { name: "box " + (b + 1) };
    var box = boxWorld.CreateBody(boxDef);
    box.CreateFixture2(boxShape, 1);
    boxes.push(box);
}
var boxListener = new b2ContactListener();
boxListener.BeginContact = function (contact) {
    var names = [contact.GetFixtureA(), contact.GetFixtureB()].map(function (fixture) {
        var data = fixture.GetBody().GetUserData();
        return data ? data.name : "ground";
    });
    Vantoro.executeJavascriptInWebView(
        "document.dispatchEvent(new CustomEvent('demo.canvas.contact', { detail: '" + names.join(" and ") + "' }));");
};
boxWorld.SetContactListener(boxListener);
setInterval(function () {
    boxWorld.Step(FRAME_MS / 1000, 8, 3);
}, FRAME_MS);
