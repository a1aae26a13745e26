// SHA-256 of files and byte strings, for checking downloads against a known digest.
#pragma once

#include <string>
#include <string_view>

namespace narvo {

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);
// The digest of a file's contents; EInOutError when the file cannot be read.
std::string Sha256FileHex(const std::string& fileName);

} // namespace narvo
