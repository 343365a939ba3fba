#pragma once

#include <filesystem>
#include <string_view>

namespace vivi {

// Throws std::system_error for errno `err`: "Cannot write <path>".
[[noreturn]] void FalloEscritura(const std::filesystem::path& path, int err);

// Writes all of text to fd, going on after a short write. Throws std::system_error naming
// path.
void WriteAll(int fd, std::string_view text, const std::filesystem::path& path);

// Replaces the file with text: written to a temporary file beside it, flushed to the disk
// and renamed over it, so a reader (or a start after a crash) sees the old file or the new
// one, never a part of either. A new file is made 0644 (less the umask); an existing one
// keeps its mode, and one the system would not let us change stays unchanged. A symbolic
// link stays one: the file it leads to is replaced. Throws std::system_error naming path.
void ReplaceFile(const std::filesystem::path& path, std::string_view text);

}  // namespace vivi
