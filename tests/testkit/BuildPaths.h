#pragma once

#include <filesystem>

// Where this checkout and its build are. Only BuildPaths.cpp is compiled knowing them, so every
// other test source compiles alike in any checkout, and a fresh clone finds it in the compiler
// cache instead of compiling it again.
namespace testkit::paths {

std::filesystem::path checkout();
std::filesystem::path fixtures();     // tests/fixtures
std::filesystem::path builtBundle();  // the bundle the build assembled
std::filesystem::path buildFolder();
std::filesystem::path container();    // the container's executable
std::filesystem::path cmake();

}  // namespace testkit::paths
