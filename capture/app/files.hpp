// File operations the program's settings, logs and documents share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace calvetor::capture {

// The bytes of the file; nullopt when it cannot be read, with the system's
// error number in `errorNumber` when given.
// Only regular files are read (a pipe or device would block or never end),
// and at most `limit` bytes plus one, so the caller can tell that a file is
// larger than it accepts however the file changes meanwhile.
std::optional<std::string> readWholeFile(const std::string& path, int* errorNumber = nullptr,
                                         std::size_t limit = SIZE_MAX - 1);

// Appends `text` to the file at `path` in one write, creating the file when
// needed. Throws Error (path/file access) on failure.
void appendToFile(const std::string& path, const std::string& text);

// Replaces the file at `path` (or the file a link there points to) with
// `text` in one step: a temporary file in the same folder, renamed over it.
// An existing file keeps its permissions, a new one gets `newFileMode`.
// False on failure, with the old file untouched, no temporary file left and
// the reason in errno.
bool replaceFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode);

// The same for a file that must not replace another: Exists, with nothing
// changed, when `path` is already taken (also by a file that appears
// meanwhile); Failed with the reason in errno.
enum class NewFile { Created, Exists, Failed };
NewFile createFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode);

} // namespace calvetor::capture
