#pragma once

#include <filesystem>

namespace platform {

// Where the container keeps its files.
class Paths {
public:
    Paths() = delete;

    // The folder that holds everything the container keeps: "$XDG_DATA_HOME/tolbin" (or
    // ~/.local/share/tolbin when XDG_DATA_HOME is unset).
    static std::filesystem::path dataRoot();
    // Moves the data root (command line --data-dir, tests); an empty path restores the default.
    static void setDataRoot(const std::filesystem::path& folder);
    // The Documents folder, "<data root>/Documents", created when asked for. Beside it the
    // container keeps its other data (preferences).
    static std::filesystem::path documents();

    // The private (0700) temporary folder, "<data root>/tmp", created when asked for. It sits
    // beside Documents, on the same file system, so files move between the two by renaming.
    static std::filesystem::path temporary();
    // Removes everything in the temporary folder: done by the instance that owns the data root
    // when it starts, never by a launch that hands over to it.
    static void emptyTemporary();
};

}  // namespace platform
