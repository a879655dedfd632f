#pragma once

// Makes the canvas drawing classes constructible from `_native`.
void registerCanvasClasses();
