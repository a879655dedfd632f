#pragma once

#include <filesystem>

namespace platform {

// Where the container keeps its files.
class Paths {
public:
    Paths() = delete;

    // The Documents folder: "$XDG_DATA_HOME/tolbin/Documents" (or under ~/.local/share when
    // XDG_DATA_HOME is unset), created when asked for.
    static std::filesystem::path documents();
    // Moves the Documents folder (command line --data-dir, tests); an empty path restores the
    // default.
    static void setDocuments(const std::filesystem::path& folder);
    // The folder that holds Documents, and beside it the container's other data (preferences).
    static std::filesystem::path dataRoot();

    // A private (0700) folder made once per process under $TMPDIR and removed at exit;
    // empty when it could not be made.
    static std::filesystem::path temporary();
};

}  // namespace platform
