// The demo's canvas game: a banner in a bitmap font across the bottom of the screen canvas,
// beneath the page, drawn again with the frame rate whenever the canvas reports it. The page
// hears the rate too.
var font = new _native.Font('img/banner-font.png');
var screen = Vantoro.canvas;
var FRAME_MS = 33;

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

// A small sprite scene above the banner, from the demo's sprite sheet of four 32 x 32 balls:
// a row of the balls in turn, a mirrored one, a turning one and a striped floor of the sheet
// as a pattern. It is drawn again with the banner.
var sheet = new Image();
sheet.src = "img/sprites.png";
sheet.data.SetFrameSize(32, 32);
var floor = screen.createPattern(sheet, "repeat-x");
var spriteTurn = 0;

function drawSpriteScene() {
    var top = screen.height - 150;
    for (var i = 0; i < 4; i++) {
        screen.drawImageTile2(sheet, 20 + i * 40, top, (i + spriteTurn) % 4, 0, 0, 0);
    }
    screen.drawImageTile(sheet, 180, top, 1, 32, 32, 1, 0, 0.5);
    screen.drawRotatedImage2(sheet, 3, -16, -16, 250, top + 16, spriteTurn * Math.PI / 8);
    screen.fillStyle = floor;
    screen.fillRect(0, top + 40, screen.width, 32);
    spriteTurn += 1;
}

var drawBannerOnly = drawBanner;
drawBanner = function (fps) {
    drawBannerOnly(fps);
    drawSpriteScene();
};
drawSpriteScene();
