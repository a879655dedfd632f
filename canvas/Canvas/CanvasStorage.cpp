#include "canvas/Canvas/CanvasStorage.h"

#include "canvas/JS_BaseClass.h"

#include <malloc.h>

// Exported by the engine's library; declared in its private headers only. Unlike
// JSGarbageCollect, which only hints, it collects and sweeps before it returns.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace {

std::size_t heldByCanvases = 0;
std::size_t collectionThreshold = CanvasStorage::kBudgetBytes;
long collectionsRun = 0;

}  // namespace

CanvasStorage::~CanvasStorage() { heldByCanvases -= bytes_; }

void CanvasStorage::hold(JSContextRef ctx, std::size_t bytes) {
    if (ctx && heldByCanvases + bytes > collectionThreshold) {
        JSSynchronousGarbageCollectForDebugging(JSContextGetGlobalContext(ctx));
        releaseCollectedObjects();
        // The allocator keeps what it freed for reuse; a budget's worth of dropped canvases kept
        // that way would hold the process gigabytes over what lives. Pages given back cost a
        // page fault each when used again, far less than the frames that made them.
        if (mallinfo2().fordblks > kBudgetBytes) malloc_trim(0);
        ++collectionsRun;
        collectionThreshold = heldByCanvases + kBudgetBytes;
    }
    bytes_ += bytes;
    heldByCanvases += bytes;
}

void CanvasStorage::holdTexts(JSContextRef ctx, std::size_t bytes) {
    if (bytes > textBytes_) {
        hold(ctx, bytes - textBytes_);
    } else {
        bytes_ -= textBytes_ - bytes;
        heldByCanvases -= textBytes_ - bytes;
    }
    textBytes_ = bytes;
}

std::size_t CanvasStorage::heldBytes() { return heldByCanvases; }

long CanvasStorage::collections() { return collectionsRun; }
