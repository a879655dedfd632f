#pragma once

#include "canvas/physics/JS_Shape.h"
#include "canvas/physics/JS_Vec2.h"

#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <array>

// A polygon as scripts see it. Scripts make edges with the polygon's SetAsEdge, which Box2D
// now keeps as a shape of its own: such a polygon shows the edge as two vertices, and its
// fixtures are made from a two-sided edge between them.
struct ScriptPolygon : b2PolygonShape {
    ScriptPolygon();

    // The shape fixtures are made from: the polygon, or its edge.
    const b2Shape* fixtureShape();

    bool isEdge = false;

private:
    b2EdgeShape edge_;
};

// `PolygonShape`: an owned polygon, or one a fixture definition hands out without owning it.
// Over no polygon (a fixture definition's shape before one was set) its members do nothing.
class JS_PolygonShape : public JS_Shape<ScriptPolygon> {
public:
    void dispose() override;

    b2PolygonShape* m_b2PolygonShape() const { return value_.get(); }

    static JSObjectRef make(JSContextRef ctx, std::shared_ptr<ScriptPolygon> polygon);

    JSValueRef _func_SetAsBox(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _func_SetAsEdge(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]);
    JSValueRef _get_m_vertexCount(JSContextRef ctx);
    void _set_m_vertexCount(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_m_vertices(JSContextRef ctx);
    void _set_m_vertices(JSContextRef ctx, JSValueRef value);
    JSValueRef _get_m_normals(JSContextRef ctx);
    void _set_m_normals(JSContextRef ctx, JSValueRef value);

    static const JSNativeClass nativeClass;

private:
    using Views = std::array<VectorView, b2_maxPolygonVertices>;
    JSValueRef readSlots(JSContextRef ctx, Views& views, b2Vec2* slots);
    void writeSlots(JSContextRef ctx, JSValueRef value, b2Vec2* slots);

    VectorView m_centroid;
    Views m_vertices;
    Views m_normals;
};
