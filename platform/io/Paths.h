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

    // A private (0700) folder made once per process under $TMPDIR and removed at exit;
    // empty when it could not be made.
    static std::filesystem::path temporary();
};

}  // namespace platform
