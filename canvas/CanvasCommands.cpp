#include "canvas/CanvasCommands.h"

#include "canvas/Graphics/GraphicsClasses.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "canvas/physics/PhysicsClasses.h"
#include "core/bridge/CommandRegistry.h"

void registerCanvasCommands() {
    registerVividCanvasFactory();
    registerGraphicsClasses();
    registerPhysicsClasses();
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
