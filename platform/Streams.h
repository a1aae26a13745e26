// Byte streams: an in-memory one and one over a file, behind one interface with the run time's
// stream errors.
#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many were read (fewer at the end of the stream).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; returns the new one. Raises EStreamError for a position before 0.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }
  virtual int64_t Size();

  // Exactly count bytes, or EReadError "Stream read error".
  void ReadBuffer(void* buffer, size_t count);
  // Exactly count bytes, or EStreamError "Stream write error".
  void WriteBuffer(const void* buffer, size_t count);

  // Little-endian fixed-size integers, as binary formats store them.
  int32_t ReadInt32();
  void WriteInt32(int32_t value);
};

class TMemoryStream : public TStream {
public:
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  void Clear();
  const std::vector<uint8_t>& Bytes() const { return data_; }
  void SetBytes(std::vector<uint8_t> bytes);

private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
};

enum class TFileMode { Create, OpenRead, OpenReadWrite };

class TFileStream : public TStream {
public:
  // Create makes the file anew (EFCreateError "Cannot create file "<name>"..." if it cannot);
  // the open modes need an existing file (EFOpenError "Cannot open file "<name>"...").
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  const std::string& FileName() const { return fileName_; }
  // Hands what the stream still holds to the file system; EStreamError naming the file when
  // that fails (a full disk may only show here).
  void Flush();

private:
  std::string fileName_;
  std::FILE* file_ = nullptr;
};

} // namespace narvo
NARVO_PUBLIC_END
