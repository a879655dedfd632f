#pragma once

#include "canvas/ProtectedCallback.h"

#include <box2d/b2_world_callbacks.h>

// The contact listener scripts set on a world: on each new contact it calls its script function
// with a contact object, in the context of the host view that owns the world. Box2D's other
// contact events do nothing.
class b2CListener : public b2ContactListener {
public:
    void BeginContact(b2Contact* contact) override;

    ProtectedCallback function;
};
