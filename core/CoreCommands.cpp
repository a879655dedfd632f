/*
 * Registers the two core command classes with CommandRegistry under their script names, each with
 * a table mapping command names to the member functions that carry them out.
 */
#include "core/CoreCommands.h"

#include "core/CommandRegistry.h"
#include "core/VantoroCache.h"
#include "core/VantoroDebug.h"

void registerCoreCommands() {
    CommandRegistry::registerClass<VantoroDebug>("VantoroDebug", {{"log", &VantoroDebug::log}});
    // Six cache commands: cookies are set, removed one by one or all cleared, and the media cache
    // is likewise added to, removed from or cleared.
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
