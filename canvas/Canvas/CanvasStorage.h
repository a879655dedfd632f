#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>

// The storage one canvas holds natively (its target texture and path bitmap), counted with that
// of every other canvas. The script engine knows nothing of it and collects by what scripts
// allocate: a game that makes and drops a large canvas a frame would hold gigabytes before a
// collection came. So when what canvases hold would pass what they held after the last
// collection by more than a budget, a full collection runs first and the native objects of the
// canvases it found dropped are let go at once. Main thread only.
class CanvasStorage {
public:
    // Eight canvases of the largest size with a path each, or sixteen without.
    static constexpr std::size_t kBudgetBytes = std::size_t(256) * 1024 * 1024;

    CanvasStorage() = default;
    ~CanvasStorage();
    CanvasStorage(const CanvasStorage&) = delete;
    CanvasStorage& operator=(const CanvasStorage&) = delete;

    // Counts bytes more for this canvas, collecting first when they would pass the budget.
    void hold(JSContextRef ctx, std::size_t bytes);
    // The bytes its rendered texts hold now, in place of what they held before.
    void holdTexts(JSContextRef ctx, std::size_t bytes);

    // What all canvases hold, and the collections run for them so far.
    static std::size_t heldBytes();
    static long collections();

private:
    std::size_t bytes_ = 0;
    std::size_t textBytes_ = 0;  // part of bytes_
};
