#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <box2d/b2_math.h>

#include <array>
#include <memory>

class PhysicsWorld;

// Scripts read a body's pose after every step, and each call into native code costs more than
// the read: the body objects handed to scripts are therefore script objects whose position and
// angle are read in script from a pose the native side writes, everything else passed on to
// the native body behind them.

// A body's pose as scripts read it: x, y, angle, and 1 while the body lives, 0 once it is gone.
// Shared with the script arrays over it, which may outlive the body.
using BodyPose = std::array<double, 4>;

// A script body object over the native body object, reading the pose. Null without a script
// context for the world.
JSObjectRef makeScriptBody(JSContextRef ctx, PhysicsWorld& world, JSObjectRef nativeBody,
                           const std::shared_ptr<BodyPose>& pose);

// The native body object behind a script body object; null for anything else.
JSValueRef nativeBodyOf(JSContextRef ctx, JSValueRef value);

// The vector behind the position object of a script body, brought up to date with its x and y;
// null for anything else.
b2Vec2* positionVector(JSContextRef ctx, JSValueRef value);
