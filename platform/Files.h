// Reading and writing small files whole: settings, histories, stores. Readers see either the old
// content or the new one, never half.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace narvo {

// Replaces the content of FileName (following a symbolic link to the file it names) with
// Content: a new copy is written beside it and renamed over it, keeping the old file's
// permissions. Where the folder takes no new files, an existing writable file is rewritten in
// place. A read-only file stays unwritten. EInOutError with the system's reason and errno.
void ReplaceFileContent(const std::string& FileName, std::string_view Content);

// The whole content of FileName, or nothing when there is no such file. A folder, a pipe or a
// device is refused (reading one would block or never end), and so is a file larger than
// MaxSize bytes, before it is read into memory. EInOutError saying why ("it is a directory",
// "it is not a regular file", "the file is larger than ...", or the system's reason).
std::optional<std::string> ReadFileContent(const std::string& FileName, uintmax_t MaxSize);

} // namespace narvo
