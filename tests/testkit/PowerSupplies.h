#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

// A power supply as the kernel shows it: a folder of one-line attribute files.
inline void writePowerSupply(const std::filesystem::path& folder, const std::string& name,
                             const std::map<std::string, std::string>& attributes) {
    std::filesystem::create_directories(folder / name);
    for (const auto& [attribute, value] : attributes) std::ofstream(folder / name / attribute) << value << "\n";
}
