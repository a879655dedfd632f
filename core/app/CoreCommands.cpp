/*
 * Registers the VantoroDebug and VantoroCache command classes with CommandRegistry. Each class
 * goes under its class name, with a table that maps command names to its member functions.
 */
#include "core/app/CoreCommands.h"

#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroDebug.h"
#include "core/cache/VantoroCache.h"

void registerCoreCommands() {
    CommandRegistry::registerClass<VantoroDebug>("VantoroDebug", {{"log", &VantoroDebug::log}});
    // Each string is the name under which the member function beside it is registered. A command
    // can be renamed here without changing its method.
    CommandRegistry::registerClass<VantoroCache>("VantoroCache",
                                                 {
                                                     {"setCookie", &VantoroCache::setCookie},
                                                     {"removeCookie", &VantoroCache::removeCookie},
                                                     {"clearAllCookies", &VantoroCache::clearAllCookies},
                                                     {"addToMediaCache", &VantoroCache::addToMediaCache},
                                                     {"removeFromMediaCache", &VantoroCache::removeFromMediaCache},
                                                     {"clearMediaCache", &VantoroCache::clearMediaCache},
                                                 });
}
