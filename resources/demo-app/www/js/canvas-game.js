// The demo's canvas game, beneath the page: a few boxes tumbling onto the ground and a banner in
// a bitmap font on a rounded panel across the bottom of the screen canvas, with the frame rate
// the canvas reports. The page hears the rate too.
var font = new _native.Font('img/banner-font.png');
var screen = Vantoro.canvas;
var FRAME_MS = 33;
var PIXELS_PER_METRE = 30;
var shownRate = 0;

// A panel with rounded corners: two rectangles crossing and a disc at each corner.
function fillRoundedPanel(x, y, width, height, radius) {
    screen.fillRect(x + radius, y, width - 2 * radius, height);
    screen.fillRect(x, y + radius, width, height - 2 * radius);
    screen.beginPath();
    [[x + radius, y + radius], [x + width - radius, y + radius],
     [x + radius, y + height - radius], [x + width - radius, y + height - radius]].forEach(function (centre) {
        screen.moveTo(centre[0] + radius, centre[1]);
        screen.arc(centre[0], centre[1], radius, 0, 2 * Math.PI, false);
    });
    screen.fill();
}

function drawBanner(fps) {
    var middle = screen.width / 2;
    var bottom = screen.height - 40;
    screen.fillStyle = 'rgb(20, 40, 90)';
    fillRoundedPanel(middle - 130, bottom - 44, 260, 80, 16);
    screen.drawFont(font, 'tolbin canvas', middle, bottom - 28, 2);
    screen.drawFont(font, fps + ' frames/s', middle, bottom, 2);
}

var keepRate = Vantoro.updateFPS;
Vantoro.updateFPS = function (fps) {
    keepRate(fps);
    shownRate = fps;
    Vantoro.executeJavascriptInWebView(
        "document.dispatchEvent(new CustomEvent('demo.canvas.fps', { detail: { fps: " + fps + " } }));");
};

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
// The world's origin lies in the middle of the screen, above the banner; y grows upwards.
function drawBoxes() {
    var originX = screen.width / 2;
    var groundY = screen.height - 120;
    screen.fillStyle = '#556b2f';
    screen.fillRect(0, groundY, screen.width, 12);
    screen.fillStyle = '#f80';
    boxes.forEach(function (box) {
        var position = box.GetPosition();
        screen.save();
        screen.translate(originX + position.x * PIXELS_PER_METRE, groundY - position.y * PIXELS_PER_METRE);
        screen.rotate(-box.GetAngle());
        screen.fillRect(-PIXELS_PER_METRE / 2, -PIXELS_PER_METRE / 2, PIXELS_PER_METRE, PIXELS_PER_METRE);
        screen.restore();
    });
}

function drawFrame() {
    screen.clear();
    drawBoxes();
    drawBanner(shownRate);
}

drawFrame();
setInterval(function () {
    boxWorld.Step(FRAME_MS / 1000, 8, 3);
    drawFrame();
}, FRAME_MS);

// A small sprite scene beside the tumbling boxes, from the demo's sprite sheet of four 32 x 32
// balls: two balls taking the sheet's frames in turn, a row of them as a pattern above, and a
// turning one on the right. It is drawn with the banner, in every frame.
var sheet = new Image();
sheet.src = "img/sprites.png";
sheet.data.SetFrameSize(32, 32);
var ballRow = screen.createPattern(sheet, "repeat-x");
var spriteTurn = 0;

function drawSpriteScene() {
    var groundY = screen.height - 120;
    var frame = Math.floor(spriteTurn / 15);
    screen.drawImageTile2(sheet, 8, groundY - 34, frame % 4, 0, 0, 0);
    screen.drawImageTile2(sheet, 44, groundY - 34, (frame + 2) % 4, 1, 0, 0);
    screen.fillStyle = ballRow;
    screen.fillRect(8, groundY - 72, 64, 32);
    screen.drawRotatedImage2(sheet, 3, -16, -16, screen.width - 28, groundY - 18, spriteTurn * Math.PI / 60);
    spriteTurn += 1;
}

var drawBannerOnly = drawBanner;
drawBanner = function (fps) {
    drawBannerOnly(fps);
    drawSpriteScene();
};

// A caption with the frame rate in canvas text (the system's fonts), between the ground and the
// banner's panel, written again with the banner.
function drawTextCaption(fps) {
    screen.font = 'bold 16px DejaVu Sans';
    screen.textAlign = 'center';
    screen.fillStyle = '#ffffff';
    screen.fillText('Canvas text: ' + fps + ' frames/s', screen.width / 2, screen.height - 89);
    screen.textAlign = 'start';
}

var drawBannerWithoutText = drawBanner;
drawBanner = function (fps) {
    drawBannerWithoutText(fps);
    drawTextCaption(fps);
};
drawTextCaption(0);
