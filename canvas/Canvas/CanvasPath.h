#pragma once

#include "canvas/Canvas/GraphicsContext.h"
#include "canvas/Canvas/PathWork.h"
#include "canvas/Graphics/Texture.h"
#include "platform/ui/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

struct _cairo_surface;

// The path rasteriser of one canvas: fills and strokes the path being built (one path shared
// by all canvases) into a bitmap the size of the canvas, which the canvas draws as one quad
// when it flushes. The bitmap's row 0 is canvas row 0, as in textures made from images. What a
// fill or stroke costs follows what it covers, not the canvas: only the rows it drew on are
// converted, uploaded and cleared, into a texture no taller than they are. Main thread only.
class CanvasPath {
protected:
    struct Private {};

public:
    static std::shared_ptr<CanvasPath> initWithWidth(int width, int height);
    CanvasPath(Private, int width, int height);
    ~CanvasPath();
    CanvasPath(const CanvasPath&) = delete;
    CanvasPath& operator=(const CanvasPath&) = delete;

    // Past this much work (PathWork::total) a fill or stroke is not drawn: cairo would take
    // seconds over it.
    static constexpr double kMaxWork = 1 << 19;

    // Path building; an operation with an argument that is not finite adds nothing.
    void beginPath();
    void closePath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void quadraticCurveTo(float cpx, float cpy, float x, float y);
    void bezierCurveTo(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y);
    void arcTo(float x0, float y0, float x1, float y1, float radius);
    void arc(float x, float y, float radius, float startAngle, float endAngle, int anticlockwise);
    void rect(float x, float y, float width, float height);

    // Draw the shared path under the transform that holds now; the path stays as it is. A path
    // whose drawing would cost more than kMaxWork is not drawn (a log line once a path).
    void fill();
    void stroke();

    void scale(float sx, float sy);
    void rotate(float radians);
    void translate(float tx, float ty);
    void save();
    // Without a matching save, nothing.
    void restore();

    void setStrokeColor(float r, float g, float b, float a);
    void setFillColor(float r, float g, float b, float a);
    void setLineWidth(float width);

    // Clears the bitmap to transparent.
    void clear();
    // The bitmap as realWidth x realHeight RGBA bytes, premultiplied.
    const std::uint8_t* pixels();
    // What fills and strokes may have covered since the bitmap was last cleared (empty: none).
    const platform::ui::PixelRect& drawn() const { return drawn_; }
    // The texture a band of the bitmap's rows goes into, at its top: as wide as the bitmap and
    // at least rowCount rows tall. It is made, or made taller, when it holds fewer rows, so it
    // grows only as far as the drawings do.
    const std::shared_ptr<Texture>& textureFor(int rowCount);
    // Puts the rows, which hold all that was drawn, into the top of the texture (bound by the
    // caller) and clears them.
    void moveIntoTexture(int firstRow, int rowCount);

    int m_width;
    int m_height;
    int realWidth;
    int realHeight;
    int cgStateCounter = 0;

private:
    void paint(const PathWork& work, void (GraphicsContext::*operation)());
    void clearRows(int first, int count);

    struct SurfaceRelease {
        void operator()(_cairo_surface* surface) const;
    };
    struct ContextRelease {
        void operator()(_cairo* context) const;
    };

    std::unique_ptr<_cairo_surface, SurfaceRelease> surface_;
    std::unique_ptr<_cairo, ContextRelease> context_;
    std::unique_ptr<GraphicsContext> cg_;
    std::vector<std::uint8_t> rgba_;    // made by the first pixels()
    std::shared_ptr<Texture> texture_;  // made by textureFor
    platform::ui::PixelRect drawn_;
};
