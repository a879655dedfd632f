#include "canvas/physics/JS_PolygonShape.h"

#include "canvas/VividCanvas.h"

#include <algorithm>

ScriptPolygon::ScriptPolygon() {
    // Box2D leaves the slots past the count unset; scripts may read them through the views.
    std::fill(std::begin(m_vertices), std::end(m_vertices), b2Vec2(0.0f, 0.0f));
    std::fill(std::begin(m_normals), std::end(m_normals), b2Vec2(0.0f, 0.0f));
}

const b2Shape* ScriptPolygon::fixtureShape() {
    if (!isEdge) return this;
    edge_.SetTwoSided(m_vertices[0], m_vertices[1]);
    return &edge_;
}

const JSNativeClass JS_PolygonShape::nativeClass{
    "JS_PolygonShape",
    ::make<JS_PolygonShape>,
    joined(shapeFunctions(), {jsFunction<&JS_PolygonShape::_func_SetAsBox>("SetAsBox"),
                              jsFunction<&JS_PolygonShape::_func_SetAsEdge>("SetAsEdge")}),
    joined(shapeProperties(),
           {jsProperty<&JS_PolygonShape::_get_m_vertexCount, &JS_PolygonShape::_set_m_vertexCount>("m_vertexCount"),
            jsView<JS_PolygonShape, &JS_PolygonShape::m_centroid, &ScriptPolygon::m_centroid>("m_centroid"),
            jsProperty<&JS_PolygonShape::_get_m_vertices, &JS_PolygonShape::_set_m_vertices>("m_vertices"),
            jsProperty<&JS_PolygonShape::_get_m_normals, &JS_PolygonShape::_set_m_normals>("m_normals")}),
    &JS_PhysicsObject::nativeClass};

JSObjectRef JS_PolygonShape::make(JSContextRef ctx, std::shared_ptr<ScriptPolygon> polygon) {
    return VividCanvas::copyConstructor(ctx, nativeClass, polygon ? std::any(std::move(polygon)) : std::any(), false);
}

void JS_PolygonShape::dispose() {
    m_centroid.release();
    for (auto* views : {&m_vertices, &m_normals}) {
        for (VectorView& view : *views) view.release();
    }
    JS_Shape::dispose();
}

JSValueRef JS_PolygonShape::_func_SetAsBox(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    if (!value_) return nullptr;
    if (argc == 2) {
        value_->SetAsBox(scriptFloat(ctx, argv[0]), scriptFloat(ctx, argv[1]));
        value_->isEdge = false;
    } else if (const b2Vec2* center = argc == 4 ? scriptVector(ctx, argv[2]) : nullptr) {
        value_->SetAsBox(scriptFloat(ctx, argv[0]), scriptFloat(ctx, argv[1]), *center, scriptFloat(ctx, argv[3]));
        value_->isEdge = false;
    }
    return nullptr;
}

// The polygon shows the edge as the older Box2D line did: two vertices with opposite normals
// and the centroid between them.
JSValueRef JS_PolygonShape::_func_SetAsEdge(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
    const b2Vec2* v1 = value_ && argc >= 2 ? scriptVector(ctx, argv[0]) : nullptr;
    const b2Vec2* v2 = v1 ? scriptVector(ctx, argv[1]) : nullptr;
    if (!v2) return nullptr;
    const b2Vec2 first = *v1;
    const b2Vec2 second = *v2;
    ScriptPolygon& polygon = *value_;
    polygon.m_count = 2;
    polygon.m_vertices[0] = first;
    polygon.m_vertices[1] = second;
    polygon.m_centroid = 0.5f * (first + second);
    polygon.m_normals[0] = b2Cross(second - first, 1.0f);
    polygon.m_normals[0].Normalize();
    polygon.m_normals[1] = -polygon.m_normals[0];
    polygon.isEdge = true;
    return nullptr;
}

JSValueRef JS_PolygonShape::_get_m_vertexCount(JSContextRef ctx) {
    if (!value_) return nullptr;
    return JSValueMakeNumber(ctx, value_->m_count);
}

// Box2D's vertex arrays hold eight: a larger count would have it read past them.
void JS_PolygonShape::_set_m_vertexCount(JSContextRef ctx, JSValueRef value) {
    if (!value_) return;
    value_->m_count = std::clamp(scriptInt(ctx, value), 0, b2_maxPolygonVertices);
    value_->isEdge = false;
}

JSValueRef JS_PolygonShape::_get_m_vertices(JSContextRef ctx) {
    return value_ ? readSlots(ctx, m_vertices, value_->m_vertices) : nullptr;
}

void JS_PolygonShape::_set_m_vertices(JSContextRef ctx, JSValueRef value) {
    if (value_) writeSlots(ctx, value, value_->m_vertices);
}

JSValueRef JS_PolygonShape::_get_m_normals(JSContextRef ctx) {
    return value_ ? readSlots(ctx, m_normals, value_->m_normals) : nullptr;
}

void JS_PolygonShape::_set_m_normals(JSContextRef ctx, JSValueRef value) {
    if (value_) writeSlots(ctx, value, value_->m_normals);
}

// A new array of the views of the first m_count slots.
JSValueRef JS_PolygonShape::readSlots(JSContextRef ctx, Views& views, b2Vec2* slots) {
    std::vector<JSValueRef> elements;
    for (int i = 0; i < value_->m_count; ++i) elements.push_back(views[i].get(ctx, {value_, &slots[i]}));
    return JSObjectMakeArray(ctx, elements.size(), elements.data(), nullptr);
}

// Copies the vectors of the assigned array into the slots, up to the first element that is no
// vector (undefined ends it) or eight, and makes their number the vertex count.
void JS_PolygonShape::writeSlots(JSContextRef ctx, JSValueRef value, b2Vec2* slots) {
    const JSObjectRef array = JSValueToObject(ctx, value, nullptr);
    if (!array) return;
    // Reading an element may run script that changes this polygon, so the slots are written after.
    std::vector<b2Vec2> copied;
    while (copied.size() < b2_maxPolygonVertices) {
        const b2Vec2* vector = scriptVector(ctx, JSObjectGetPropertyAtIndex(ctx, array, copied.size(), nullptr));
        if (!vector) break;
        copied.push_back(*vector);
    }
    std::copy(copied.begin(), copied.end(), slots);
    value_->m_count = static_cast<int>(copied.size());
    value_->isEdge = false;
}
