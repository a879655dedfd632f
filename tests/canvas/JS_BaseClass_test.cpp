#include "CanvasFixture.h"

#include "canvas/JS_BaseClass.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>

extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace {

JSValueRef text(JSContextRef ctx, const std::string& value) {
    JSStringRef string = makeScriptString(value);
    const JSValueRef made = JSValueMakeString(ctx, string);
    JSStringRelease(string);
    return made;
}

std::atomic<int> releases{0};
std::atomic<bool> releasedOffMainThread{false};

// Toy classes: a base with a property, a settable property and functions; a subclass that
// hides one member and adds a read-only one; and an unrelated class.
class JS_ToyBase : public JS_BaseClass {
public:
    ~JS_ToyBase() override {
        ++releases;
        if (!platform::RunLoop::isMainThread()) releasedOffMainThread = true;
    }
    void initWithContext(JSContextRef ctx, JSObjectRef scriptObject, std::size_t argc, const JSValueRef argv[]) override {
        JS_BaseClass::initWithContext(ctx, scriptObject, argc, argv);
        if (argc > 0) level = JSValueToNumberFast(ctx, argv[0]);
    }
    void initWithCopy(const std::any& value, JSContextRef ctx, JSObjectRef scriptObject, bool owns) override {
        JS_BaseClass::initWithCopy(value, ctx, scriptObject, owns);
        level = std::any_cast<double>(value);
    }
    void dispose() override {
        JS_BaseClass::dispose();
        disposed = true;
    }

    JSValueRef _get_name(JSContextRef ctx) { return text(ctx, "base"); }
    JSValueRef _get_level(JSContextRef ctx) { return JSValueMakeNumber(ctx, level); }
    void _set_level(JSContextRef ctx, JSValueRef value) { level = JSValueToNumberFast(ctx, value); }
    JSValueRef _func_describe(JSContextRef ctx, std::size_t argc, const JSValueRef[]) {
        return text(ctx, "base:" + std::to_string(argc));
    }
    JSValueRef _func_nothing(JSContextRef, std::size_t, const JSValueRef[]) { return nullptr; }
    // Whether the argument is an object of this kind (a subclass's included).
    JSValueRef _func_isToy(JSContextRef ctx, std::size_t argc, const JSValueRef argv[]) {
        return JSValueMakeBoolean(ctx, argc > 0 && nativeObject<JS_ToyBase>(ctx, argv[0]) != nullptr);
    }
    // A new script object wrapping this object's level, as the physics classes hand out values.
    JSValueRef _func_twin(JSContextRef ctx, std::size_t, const JSValueRef[]);

    static const JSNativeClass nativeClass;
    double level = 0;
    bool disposed = false;
};

const JSNativeClass JS_ToyBase::nativeClass{
    "JS_ToyBase",
    make<JS_ToyBase>,
    {jsFunction<&JS_ToyBase::_func_describe>("describe"), jsFunction<&JS_ToyBase::_func_nothing>("nothing"),
     jsFunction<&JS_ToyBase::_func_isToy>("isToy"), jsFunction<&JS_ToyBase::_func_twin>("twin")},
    {jsGetter<&JS_ToyBase::_get_name>("name"), jsProperty<&JS_ToyBase::_get_level, &JS_ToyBase::_set_level>("level")},
};

JSValueRef JS_ToyBase::_func_twin(JSContextRef ctx, std::size_t, const JSValueRef[]) {
    return VividCanvas::copyConstructor(ctx, nativeClass, std::any(level), false);
}

class JS_ToySub : public JS_ToyBase {
public:
    JSValueRef _get_name(JSContextRef ctx) { return text(ctx, "sub"); }
    JSValueRef _get_fixed(JSContextRef ctx) { return JSValueMakeNumber(ctx, 7); }
    static const JSNativeClass nativeClass;
};

const JSNativeClass JS_ToySub::nativeClass{"JS_ToySub",
                                           make<JS_ToySub>,
                                           {},
                                           {jsGetter<&JS_ToySub::_get_name>("name"), jsGetter<&JS_ToySub::_get_fixed>("fixed")},
                                           &JS_ToyBase::nativeClass};

class JS_Other : public JS_BaseClass {
public:
    static const JSNativeClass nativeClass;
};
const JSNativeClass JS_Other::nativeClass{"JS_Other", make<JS_Other>, {}, {}};

class BridgeTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        JSNativeClasses::add(JS_ToyBase::nativeClass);
        JSNativeClasses::add(JS_ToySub::nativeClass);
        JSNativeClasses::add(JS_Other::nativeClass);
        canvas = freshCanvas();
        ASSERT_TRUE(canvas);
    }
    std::string run(const std::string& expression) { return evaluate(*canvas, expression); }

    std::shared_ptr<VividCanvas> canvas;
};

TEST_F(BridgeTest, MembersFollowTheTablesOfTheClassAndItsSuperclasses) {
    run("var toy = new _native.ToySub(3);");
    // Inherited functions and properties, the subclass's getter hiding its superclass's, and
    // a function without a result giving undefined.
    EXPECT_EQ(run("[toy.name, toy.level, toy.describe(1, 2), typeof toy.nothing(), toy.fixed].join()"),
              "sub,3,base:2,undefined,7");
    EXPECT_EQ(run("new _native.ToyBase().name"), "base");
    // A setter reaches the native object; nothing is stored on the script object.
    EXPECT_EQ(run("toy.level = 5; toy.level"), "5");
    // A property without a setter keeps its getter's value.
    EXPECT_EQ(run("toy.fixed = 9; toy.fixed"), "7");
    EXPECT_EQ(run("delete toy.name"), "false");
    // Numbers that are not numbers take the general conversion.
    EXPECT_EQ(run("toy.level = '8'; toy.level"), "8");
}

TEST_F(BridgeTest, NativeLookupMakesANewConstructorOnEveryReadOfOneClass) {
    EXPECT_EQ(run("_native.ToySub === _native.ToySub"), "false");
    EXPECT_EQ(run("var a = new _native.ToySub(), b = new (_native.ToySub)(); a.isToy(b) && a.name === b.name"), "true");
    // One script class per native class and host view.
    EXPECT_EQ(canvas->getJSClassForClass(JS_ToySub::nativeClass), canvas->getJSClassForClass(JS_ToySub::nativeClass));
    // A name the script gave _native itself is its own.
    EXPECT_EQ(run("_native.ToyBase = 42; _native.ToyBase"), "42");
    EXPECT_EQ(run("_native.mine = 'x'; _native.mine"), "x");
    // An unknown class is undefined, and constructing it throws.
    EXPECT_EQ(run("typeof _native.Nothing"), "undefined");
    EXPECT_EQ(run("new _native.Nothing()").rfind("threw: TypeError", 0), 0u);
    // _native itself stays.
    EXPECT_EQ(run("_native = null; delete _native; typeof _native"), "object");
}

TEST_F(BridgeTest, OnlyObjectsOfTheAskedClassYieldANativeObject) {
    run("var toy = new _native.ToyBase();");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"new _native.ToySub()", "true"}, {"toy", "true"},           {"_native.ToyBase", "false"},
        {"{}", "false"},                  {"new _native.Other()", "false"}, {"42", "false"},
        {"Object.create(toy)", "false"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(run("toy.isToy(" + value + ")"), expected) << value;
    // A member taken to an object of another kind refuses it, a constructor (whose private data
    // is a class description) included.
    for (const char* receiver : {"{}", "new _native.Other()", "_native.ToyBase", "_native"}) {
        EXPECT_EQ(run(std::string("toy.describe.call(") + receiver + ")").rfind("threw: Error", 0), 0u) << receiver;
    }
}

TEST_F(BridgeTest, NativeValuesAreWrappedWithoutOwnership) {
    EXPECT_EQ(run("var twin = new _native.ToyBase(4).twin(); [twin.level, twin.isToy(twin)].join()"), "4,true");
    JSStringRef name = makeScriptString("twin");
    const JSValueRef twin = JSObjectGetProperty(canvas->ctx(), JSContextGetGlobalObject(canvas->ctx()), name, nullptr);
    JSStringRelease(name);
    const auto* native = nativeObject<JS_ToyBase>(canvas->ctx(), twin);
    ASSERT_NE(native, nullptr);
    EXPECT_FALSE(native->ownsWrapped());
    EXPECT_TRUE(nativeObject<JS_ToyBase>(canvas->ctx(), JSValueToObject(canvas->ctx(), twin, nullptr)));
}

TEST_F(BridgeTest, CollectedObjectsAreReleasedOnTheMainLoopAfterTheCollection) {
    releases = 0;
    releasedOffMainThread = false;
    run("(function () { for (var i = 0; i < 200; ++i) new _native.ToyBase(i); })();");
    // The collection only queues the releases; they run on the main loop's next turn.
    JSSynchronousGarbageCollectForDebugging(canvas->ctx());
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(platform::RunLoop::pumpUntil([] { return releases > 100; }, 10));
    EXPECT_FALSE(releasedOffMainThread);
}

TEST_F(BridgeTest, AHostViewDisposesOfItsNativeObjectsBeforeItsContextGoes) {
    run("var kept = new _native.ToySub();");
    JSStringRef name = makeScriptString("kept");
    const JSValueRef kept = JSObjectGetProperty(canvas->ctx(), JSContextGetGlobalObject(canvas->ctx()), name, nullptr);
    JSStringRelease(name);
    auto* native = nativeObject<JS_ToySub>(canvas->ctx(), kept);
    ASSERT_NE(native, nullptr);
    releases = 0;
    auto next = freshCanvas();
    canvas.reset();
    // The view and its context are gone; the native object's release waits for the main loop.
    EXPECT_TRUE(native->disposed);
    EXPECT_EQ(native->context(), nullptr);
    EXPECT_EQ(native->scriptObject(), nullptr);
    EXPECT_EQ(VividCanvas::instance(), next);
    // The old context's objects are released on the main loop, after they were told.
    EXPECT_TRUE(platform::RunLoop::pumpUntil([] { return releases > 0; }, 10));
}

TEST(ScriptConversions, NumbersAndTextsConvertSafely) {
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    const auto value = [&](const char* script) {
        JSStringRef text = makeScriptString(script);
        const JSValueRef result = JSEvaluateScript(ctx, text, nullptr, nullptr, 0, nullptr);
        JSStringRelease(text);
        return result;
    };
    EXPECT_EQ(JSValueToNumberFast(ctx, value("3.5")), 3.5);
    EXPECT_EQ(JSValueToNumberFast(ctx, value("'4'")), 4);
    EXPECT_EQ(JSValueToNumberFast(ctx, value("true")), 1);
    EXPECT_TRUE(std::isnan(JSValueToNumberFast(ctx, value("({})"))));
    EXPECT_TRUE(std::isnan(JSValueToNumberFast(ctx, value("({valueOf: function () { throw 1; }})"))));
    EXPECT_EQ(JSValueToNSString(ctx, value("[1, 'a']")), "1,a");
    EXPECT_EQ(JSValueToNSString(ctx, value("'\\u00e9\\u2028'")), "\xc3\xa9\xe2\x80\xa8");
    EXPECT_EQ(JSValueToNSString(ctx, value("({toString: function () { throw 1; }})")), std::nullopt);
    JSGlobalContextRelease(ctx);

    const std::vector<std::pair<double, int>> integers = {
        {std::numeric_limits<double>::quiet_NaN(), 0}, {2.9, 2}, {-2.9, -2}, {1e20, INT_MAX}, {-1e20, INT_MIN},
        {std::numeric_limits<double>::infinity(), INT_MAX}, {-std::numeric_limits<double>::infinity(), INT_MIN}};
    for (const auto& [number, expected] : integers) EXPECT_EQ(scriptNumberToInt(number), expected) << number;
}

}  // namespace
