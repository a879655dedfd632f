#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The two folders a PhoneGap page may reach through its file interfaces: the persistent file
// system (Documents) and the temporary one. Every path a page sends is checked here first.
namespace FileRoots {

// Both canonical (symbolic links resolved), so they compare with what confine answers.
std::filesystem::path persistent();
std::filesystem::path temporary();

// The canonical form of a page's absolute path, symbolic links of its existing part resolved,
// when it lies at or under one of the roots; nothing for a relative path, a segment that
// percent-decodes to "." or ".." or to one holding a separator or NUL, or a link that leads
// nowhere.
std::optional<std::filesystem::path> confine(std::string_view path);

// Whether a path confine answered is one of the roots themselves.
bool isRoot(const std::filesystem::path& confined);

// The root a path confine answered lies at or under.
std::filesystem::path rootOf(const std::filesystem::path& confined);

// Whether a path begins with one of the roots, as it is written (nothing resolved): the
// full paths this interface hands out do.
bool spellsPathUnderARoot(std::string_view path);

// The path of a "file:" address, percent-decoded; nothing for any other address or one that
// names a host other than "localhost".
std::optional<std::string> pathOfFileAddress(std::string_view address);

}  // namespace FileRoots
