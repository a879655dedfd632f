#pragma once

#include "canvas/Canvas/Path.h"
#include "canvas/Canvas/PathWork.h"
#include "platform/ui/View.h"

#include <array>
#include <vector>

struct _cairo;

// The drawing calls of the path rasteriser on a cairo context (not owned). save and restore
// keep the transform only: colours and line width are canvas styles, which the canvas does not
// save either, so fills and strokes always use the styles the canvas shows. A scale by zero
// collapses the drawing (nothing is drawn until a restore undoes it) instead of putting cairo
// into its error state, which would end all drawing for good.
class GraphicsContext {
public:
    explicit GraphicsContext(_cairo* context);

    void beginPath();
    // Replays the path under the transform that holds now.
    void addPath(const Path& path);
    // Non-zero winding.
    void fillPath();
    void strokePath();
    // What filling or stroking the path here would cost the rasteriser, at the transform, line
    // width and tolerance that hold now.
    PathWork fillWork(const Path& path) const;
    PathWork strokeWork(const Path& path) const;
    void scale(FloatSize size);
    void rotate(float radians);
    void translate(float x, float y);
    void save();
    void restore();
    void setFillColor(platform::ui::Color color) { fill_ = color; }
    void setStrokeColor(platform::ui::Color color) { stroke_ = color; }
    void setLineWidth(float width);

private:
    struct Transform {
        std::array<double, 6> matrix;  // cairo's xx, yx, xy, yy, x0, y0
        bool collapsed;
    };
    void paint(const platform::ui::Color& color, void (*operation)(_cairo*));
    PathWork::Surface surface() const;

    _cairo* context_;
    platform::ui::Color fill_{0, 0, 0, 1};
    platform::ui::Color stroke_{0, 0, 0, 1};
    bool collapsed_ = false;
    std::vector<Transform> saved_;
};
