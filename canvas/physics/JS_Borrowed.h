#pragma once

#include "canvas/VividCanvas.h"
#include "canvas/physics/PhysicsBinding.h"

#include <memory>

// A binding of a Box2D object that lives only as long as an owner the binding does not keep
// (a body's fixture, a contact of one callback): it holds the owner weakly and answers null
// once the owner is gone. One made by a script has neither.
template <class Owner, class Target>
class JS_Borrowed : public JS_PhysicsObject {
public:
    struct Handle {
        std::shared_ptr<Owner> owner;
        Target* target;
    };

    void initWithCopy(const std::any& value, JSContextRef ctx, JSObjectRef object, bool owns) override {
        JS_PhysicsObject::initWithCopy(value, ctx, object, owns);
        if (const auto* handle = std::any_cast<Handle>(&value)) {
            owner_ = handle->owner;
            target_ = handle->target;
        }
    }

protected:
    static JSObjectRef make(JSContextRef ctx, const JSNativeClass& nativeClass, const std::shared_ptr<Owner>& owner,
                            Target* target) {
        return VividCanvas::copyConstructor(ctx, nativeClass, Handle{owner, target}, false);
    }
    std::shared_ptr<Owner> owner() const { return owner_.lock(); }
    Target* target() const { return owner_.expired() ? nullptr : target_; }

private:
    std::weak_ptr<Owner> owner_;
    Target* target_ = nullptr;
};
