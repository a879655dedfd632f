#include "canvas/CanvasCommands.h"

#include "canvas/Graphics/GraphicsClasses.h"
#include "canvas/VantoroCanvas.h"
#include "canvas/VividCanvas.h"
#include "core/bridge/CommandRegistry.h"

void registerCanvasCommands() {
    registerVividCanvasFactory();
    registerGraphicsClasses();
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
