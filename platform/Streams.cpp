/*
 * Implements shared stream helpers on top of Read, Write and Seek, plus a memory stream and a file
 * stream beneath them. Size, ReadBuffer, WriteBuffer and the Int32 helpers use only those three
 * virtual calls, so any stream gets them. The memory stream keeps its own bytes and position,
 * while the file stream passes each call to the C stdio functions on the FILE it opened.
 */
#include "platform/Streams.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace narvo {

// Finds the size by seeking to the end, then returns to the saved position.
int64_t TStream::Size() {
  const int64_t here = Seek(0, TSeekOrigin::Current);
  const int64_t size = Seek(0, TSeekOrigin::End);
  Seek(here, TSeekOrigin::Beginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
  // A short read turns into an exception; a count of zero never calls Read.
  if (count != 0 && Read(buffer, count) != count) {
    throw EReadError("Stream read error");
  }
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count) {
    throw EStreamError("Stream write error");
  }
}

int32_t TStream::ReadInt32() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  // Bytes 01 00 00 80 read as 0x80000001, a negative number. Widening each byte before shifting
  // keeps the shifts defined.
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 |
                              static_cast<uint32_t>(b[3]) << 24);
}

void TStream::WriteInt32(int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  // The least significant byte goes first, the order ReadInt32 puts back together.
  const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                        static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  WriteBuffer(b, 4);
}

// ---- memory ----

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // A position past the end, which Seek allows, reads nothing.
  if (position_ >= data_.size()) {
    return 0;
  }
  const size_t n = std::min(count, data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) {
    return 0;
  }
  // Writing past the end grows the vector, and resize fills any gap left by an earlier Seek with
  // zeros.
  if (position_ + count > data_.size()) {
    data_.resize(position_ + count);
  }
  std::memcpy(data_.data() + position_, buffer, count);
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
  case TSeekOrigin::Beginning: base = 0; break;
  case TSeekOrigin::Current: base = static_cast<int64_t>(position_); break;
  case TSeekOrigin::End: base = static_cast<int64_t>(data_.size()); break;
  }
  // Rejects a result below zero or above the int64 maximum; the check runs before the addition, so
  // the sum itself never overflows.
  if ((offset < 0 && base + offset < 0) ||
      (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset)) {
    throw EStreamError("Invalid stream position");
  }
  // Beyond the end is allowed: a later write fills the gap with zeros.
  position_ = static_cast<size_t>(base + offset);
  return base + offset;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::SetBytes(std::vector<uint8_t> bytes) {
  data_ = std::move(bytes);
  position_ = 0;
}

// ---- file ----

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
  // Create truncates or makes the file and also allows reading; OpenRead is read-only;
  // OpenReadWrite needs the file to exist.
  const char* how = mode == TFileMode::Create ? "w+b" : mode == TFileMode::OpenRead ? "rb" : "r+b";
  file_ = std::fopen(fileName.c_str(), how);
  if (!file_) {
    const std::string reason = std::strerror(errno);
    if (mode == TFileMode::Create) {
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    }
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (file_) {
    std::fclose(file_);
  }
}

size_t TFileStream::Read(void* buffer, size_t count) {
  // fread returns the number of bytes read; a short count means the end of the file or an error.
  return std::fread(buffer, 1, count, file_);
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  const size_t n = std::fwrite(buffer, 1, count, file_);
  return n;
}

void TFileStream::Flush() {
  if (std::fflush(file_) != 0) {
    throw EStreamError("Stream write error in \"" + fileName_ + "\". " + std::strerror(errno));
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                     : origin == TSeekOrigin::Current ? SEEK_CUR
                                                      : SEEK_END;
  // fseeko and ftello take off_t, so positions beyond the range of long work where off_t is 64
  // bits.
  if (::fseeko(file_, static_cast<off_t>(offset), whence) != 0) {
    throw EStreamError("Invalid stream position in \"" + fileName_ + "\"");
  }
  return static_cast<int64_t>(::ftello(file_));
}

} // namespace narvo
