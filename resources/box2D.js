// The physics interface of the canvas, built on the physics classes of `_native`.
