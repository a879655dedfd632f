/*
 * Turns the build's defined macros into paths, so only this file knows them; fixtures() is the
 * sole path built from another, the checkout.
 */
#include "testkit/BuildPaths.h"

namespace testkit::paths {

std::filesystem::path checkout() { return TOLBIN_SOURCE_DIR; }
std::filesystem::path fixtures() { return checkout() / "tests" / "fixtures"; }
std::filesystem::path builtBundle() { return TOLBIN_RESOURCES_DIR; }
std::filesystem::path buildFolder() { return TOLBIN_BUILD_DIR; }
std::filesystem::path container() { return TOLBIN_EXECUTABLE; }
std::filesystem::path cmake() { return TOLBIN_CMAKE_COMMAND; }

}  // namespace testkit::paths
