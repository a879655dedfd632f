#pragma once

#include "core/bridge/VantoroCommand.h"

#include <memory>

class VividCanvas;

// The page's commands for the canvas: load a game script, show, hide and reset the canvas, set
// its frame rate and send it script text. One host view is shared by the commands of every
// web view. Bridge calls come on the main thread.
class VantoroCanvas : public VantoroCommand {
public:
    void load(const Arguments& arguments, const Options& options);
    void reset(const Arguments& arguments, const Options& options);
    void hide(const Arguments& arguments, const Options& options);
    void show(const Arguments& arguments, const Options& options);
    void execute(const Arguments& arguments, const Options& options);
    void eval(const Arguments& arguments, const Options& options);
    void setFPS(const Arguments& arguments, const Options& options);

    // Replaces the host view by a fresh, hidden one.
    void resetCanvas();

    // The host view the commands work on; null before the first load or reset.
    static std::shared_ptr<VividCanvas> current();
};
