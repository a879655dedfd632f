#pragma once

// Makes the canvas's image and font classes constructible from `_native`.
void registerGraphicsClasses();
