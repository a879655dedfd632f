#pragma once

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_math.h>

// What the bindings let scripts hand to Box2D. Box2D computes in floats and aborts the whole
// process on a NaN it meets in its asserts; numbers beyond these bounds overflow into
// infinities (and then NaN) within a step, so they are refused before they reach it.

// Finite and at most a million in size: metres, kilograms, newtons, radians, seconds alike.
bool isPhysicsNumber(float value);
bool isPhysicsVector(const b2Vec2& vector);

// What b2Body's constructor asserts on, and positions and speeds it could not step.
bool acceptableBody(const b2BodyDef& definition);

// A fixture Box2D can make on the body and step: a shape of sane size, and the body's mass,
// centre and rotational inertia, as b2Body::ResetMassData will compute them, invertible.
bool acceptableFixture(const b2Body& body, const b2FixtureDef& definition);

// A time step of zero (which only finds contacts) or one Box2D's solver stays finite with, and
// iteration counts that bound the work of one step.
bool acceptableStep(float timeStep, int velocityIterations, int positionIterations);
