#pragma once

// Makes the physics classes constructible from `_native`.
void registerPhysicsClasses();
