// Writing a whole file so that readers see either the old content or the new one, never half.
#pragma once

#include <string>
#include <string_view>

namespace narvo {

// Replaces the content of FileName (following a symbolic link to the file it names) with
// Content: a new copy is written beside it and renamed over it, keeping the old file's
// permissions. Where the folder takes no new files, an existing writable file is rewritten in
// place. A read-only file stays unwritten. EInOutError with the system's reason and errno.
void ReplaceFileContent(const std::string& FileName, std::string_view Content);

} // namespace narvo
