// libFuzzer target for what game scripts hand to Box2D through the physics bindings
// (tests/fuzz/README.md): each input is a run of binding calls with any numbers, as the
// scripts' setters store them, on the binding layer's world and bodies. Whatever the numbers,
// Box2D never reaches one of its asserts (which abort the process) and a step never overflows
// into NaN.
#include "canvas/physics/JS_PolygonShape.h"
#include "canvas/physics/PhysicsWorld.h"
#include "platform/runtime/Log.h"

#include <box2d/b2_circle_shape.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// A script number as a float: a sane one, one of every bit pattern (NaN, infinities,
// subnormals, the largest), or a small one, so that bodies also meet and collide.
float number(FuzzedDataProvider& input) {
    static constexpr float kSane[] = {0, 1, -1, 0.5f, 2, 0.05f, 10, -10, 100, 1000, 1e6f, 1e-6f};
    switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            return input.PickValueInArray(kSane);
        case 1:
            return std::bit_cast<float>(input.ConsumeIntegral<std::uint32_t>());
        default:
            return input.ConsumeFloatingPointInRange(-20.0f, 20.0f);
    }
}

b2Vec2 vector(FuzzedDataProvider& input) {
    const float x = number(input);
    return {x, number(input)};
}

// The polygon a script builds with SetAsBox, SetAsEdge and by writing its fields.
void buildPolygon(FuzzedDataProvider& input, ScriptPolygon& polygon) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const float hx = number(input);
            polygon.SetAsBox(hx, number(input), vector(input), number(input));
            break;
        }
        case 1:
            polygon.m_count = 2;
            polygon.m_vertices[0] = vector(input);
            polygon.m_vertices[1] = vector(input);
            polygon.isEdge = true;
            break;
        case 2:
            polygon.m_count = input.ConsumeIntegralInRange(0, b2_maxPolygonVertices);
            for (int i = 0; i < polygon.m_count; ++i) polygon.m_vertices[i] = vector(input);
            break;
        default:
            polygon.m_vertices[input.ConsumeIntegralInRange(0, b2_maxPolygonVertices - 1)] = vector(input);
            polygon.m_normals[input.ConsumeIntegralInRange(0, b2_maxPolygonVertices - 1)] = vector(input);
            polygon.m_centroid = vector(input);
            polygon.m_radius = number(input);
            break;
    }
}

b2BodyDef bodyDefinition(FuzzedDataProvider& input) {
    b2BodyDef definition;
    definition.type = static_cast<b2BodyType>(input.ConsumeIntegralInRange(0, 2));
    definition.position = vector(input);
    definition.angle = number(input);
    definition.linearVelocity = vector(input);
    definition.angularVelocity = number(input);
    definition.linearDamping = number(input);
    definition.angularDamping = number(input);
    definition.fixedRotation = input.ConsumeBool();
    definition.bullet = input.ConsumeBool();
    definition.awake = input.ConsumeBool();
    return definition;
}

void addFixture(FuzzedDataProvider& input, BodyRecord& body) {
    b2FixtureDef definition;
    definition.density = number(input);
    definition.friction = number(input);
    definition.restitution = number(input);
    ScriptPolygon polygon;
    b2CircleShape circle;
    if (input.ConsumeBool()) {
        circle.m_radius = number(input);
        circle.m_p = vector(input);
        definition.shape = &circle;
    } else {
        polygon.SetAsBox(0.5f, 0.5f);
        buildPolygon(input, polygon);
        definition.shape = polygon.fixtureShape();
    }
    body.createFixture(definition);
}

// One script context for every run: making one takes longer than a run.
JSGlobalContextRef context = nullptr;

}  // namespace

// The refusals' log lines would be most of what a run writes.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::setLogSink([](const std::string&) {});
    context = JSGlobalContextCreate(nullptr);
    std::atexit([] { JSGlobalContextRelease(context); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    PhysicsWorld world(context, vector(input), input.ConsumeBool());
    std::vector<std::shared_ptr<BodyRecord>> bodies;
    while (input.remaining_bytes() > 0) {
        const auto pick = [&]() -> BodyRecord* {
            if (bodies.empty()) return nullptr;
            return bodies[input.ConsumeIntegralInRange<std::size_t>(0, bodies.size() - 1)].get();
        };
        switch (input.ConsumeIntegralInRange(0, 6)) {
            case 0:
                if (auto body = world.createBody(bodyDefinition(input), nullptr)) bodies.push_back(std::move(body));
                break;
            case 1:
                if (BodyRecord* body = pick()) addFixture(input, *body);
                break;
            case 2:
                if (BodyRecord* body = pick()) body->setTransform(vector(input), number(input));
                break;
            case 3:
                if (BodyRecord* body = pick()) {
                    const b2Vec2 amount = vector(input);
                    body->push(input.ConsumeBool() ? &b2Body::ApplyForce : &b2Body::ApplyLinearImpulse, amount,
                               vector(input));
                }
                break;
            case 4:
                if (BodyRecord* body = pick()) body->setAngularVelocity(number(input));
                break;
            case 5:
                if (!bodies.empty()) {
                    const auto index = input.ConsumeIntegralInRange<std::size_t>(0, bodies.size() - 1);
                    world.destroyBody(bodies[index]);
                    bodies.erase(bodies.begin() + std::ptrdiff_t(index));
                }
                break;
            default: {
                const float timeStep = number(input);
                const int velocityIterations = input.ConsumeIntegralInRange(-1, 20);
                world.step(timeStep, velocityIterations, input.ConsumeIntegralInRange(-1, 20));
                for (const auto& body : bodies) {
                    if (!body->body().GetPosition().IsValid() || !std::isfinite(body->body().GetAngle())) __builtin_trap();
                }
                break;
            }
        }
    }
    return 0;
}
