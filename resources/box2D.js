// The physics interface of the canvas, built on the physics classes of `_native`: games written
// for Box2D's 2.1 script port construct these names.

function b2Vec2(x, y) {
    // With fewer than two numbers the vector starts at (0, 0).
    return arguments.length >= 2 ? new _native.Vec2(x, y) : new _native.Vec2();
}

function b2AABB() {
    return new _native.AABB();
}

function b2BodyDef() {
    return new _native.BodyDef();
}

function b2PolygonShape() {
    return new _native.PolygonShape();
}

function b2CircleShape() {
    return new _native.CircleShape();
}

function b2FixtureDef() {
    return new _native.FixtureDef();
}

function b2World() {
    // The world reads its arguments by their number, so they are passed on as they came.
    return new _native.World(...arguments);
}

function b2Body() {
    return new _native.Body();
}
b2Body.b2_staticBody = 0;
b2Body.b2_kinematicBody = 1;
b2Body.b2_dynamicBody = 2;

function b2Fixture() {
    return new _native.Fixture();
}

function b2ContactListener() {
    return new _native.ContactListener();
}

function b2Contact() {
    return new _native.Contact();
}
