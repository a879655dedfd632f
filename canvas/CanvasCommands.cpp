/*
 * Registers everything scripts reach from the canvas. It registers the canvas factory, then the
 * graphics, canvas and physics classes, then the host classes one by one. Last come the command
 * names the bridge maps to VantoroCanvas's methods.
 */
#include "canvas/CanvasCommands.h"

#include "canvas/Audio/JS_Audio.h"
#include "canvas/Canvas/CanvasClasses.h"
#include "canvas/Graphics/GraphicsClasses.h"
#include "canvas/JS_AdBanner.h"
#include "canvas/JS_Button.h"
#include "canvas/JS_LocalStorage.h"
#include "canvas/JS_TouchInput.h"
#include "canvas/JS_Vantoro.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "canvas/physics/PhysicsClasses.h"
#include "core/bridge/CommandRegistry.h"

void registerCanvasCommands() {
    registerVividCanvasFactory();
    registerGraphicsClasses();
    registerCanvasClasses();
    registerPhysicsClasses();
    // The host classes (engine, storage, touch, buttons, banners and audio) join the same native
    // class list the register functions above add to.
    for (const JSNativeClass* hostClass : {&JS_Vantoro::nativeClass, &JS_LocalStorage::nativeClass,
                                           &JS_TouchInput::nativeClass, &JS_Button::nativeClass,
                                           &JS_AdBanner::nativeClass, &JS_Audio::nativeClass}) {
        JSNativeClasses::add(*hostClass);
    }
    // Each command name maps to the VantoroCanvas method the bridge calls for it; a name not
    // listed here has no handler in this table.
    CommandRegistry::registerClass<VantoroCanvas>("VantoroCanvas", {
                                                                       {"load", &VantoroCanvas::load},
                                                                       {"reset", &VantoroCanvas::reset},
                                                                       {"hide", &VantoroCanvas::hide},
                                                                       {"show", &VantoroCanvas::show},
                                                                       {"execute", &VantoroCanvas::execute},
                                                                       {"eval", &VantoroCanvas::eval},
                                                                       {"setFPS", &VantoroCanvas::setFPS},
                                                                   });
}
