#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_world.h>

#include <string>
#include <vector>

// A box of half size 1 dropped from 4 m onto a static ground box whose top is at 0, in C++
// and, as kFallingBoxScene, in a canvas script through box2D.js.

constexpr double kTimeStep = 1.0 / 60.0;

struct Pose {
    float x, y, angle;
    bool operator==(const Pose&) const = default;
};

// The box's pose after each step; with a second box in the same place, which the position
// solver must push out of the first.
inline std::vector<Pose> fallInCpp(int steps, int velocityIterations, int positionIterations, bool secondBox = false) {
    b2World world(b2Vec2(0, -10));
    b2BodyDef groundDefinition;
    groundDefinition.position.Set(0, -10);
    b2PolygonShape groundShape;
    groundShape.SetAsBox(50, 10);
    world.CreateBody(&groundDefinition)->CreateFixture(&groundShape, 0);

    b2BodyDef boxDefinition;
    boxDefinition.type = b2_dynamicBody;
    boxDefinition.position.Set(0.25f, 4);
    b2Body* box = world.CreateBody(&boxDefinition);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(1, 1);
    b2FixtureDef fixture;
    fixture.shape = &boxShape;
    fixture.density = 1;
    fixture.friction = 0.3f;
    box->CreateFixture(&fixture);
    if (secondBox) world.CreateBody(&boxDefinition)->CreateFixture(&fixture);

    std::vector<Pose> poses;
    for (int i = 0; i < steps; ++i) {
        world.Step(static_cast<float>(kTimeStep), velocityIterations, positionIterations);
        poses.push_back({box->GetPosition().x, box->GetPosition().y, box->GetAngle()});
    }
    return poses;
}

// Leaves `world`, `ground`, `box` and its user data `crate`, and the definitions and shapes.
inline const std::string kFallingBoxScene =
    "var world = new b2World(new b2Vec2(0, -10), true);"
    "var groundDef = new b2BodyDef(); groundDef.position.Set(0, -10); groundDef.userData = {name: 'ground'};"
    "var ground = world.CreateBody(groundDef);"
    "var groundShape = new b2PolygonShape(); groundShape.SetAsBox(50, 10); ground.CreateFixture2(groundShape);"
    "var boxDef = new b2BodyDef(); boxDef.type = b2Body.b2_dynamicBody; boxDef.position.Set(0.25, 4);"
    "var crate = {name: 'crate'}; boxDef.userData = crate;"
    "var box = world.CreateBody(boxDef);"
    "var boxShape = new b2PolygonShape(); boxShape.SetAsBox(1, 1);"
    "var fixture = new b2FixtureDef(); fixture.shape = boxShape; fixture.density = 1; fixture.friction = 0.3;"
    "box.CreateFixture(fixture);";
inline const std::string kSecondBox = "world.CreateBody(boxDef).CreateFixture(fixture);";
