// The exception kinds of the run time. Every error Narvo raises derives from narvo::Exception.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <exception>
#include <string>

NARVO_PUBLIC_BEGIN
namespace narvo {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

private:
  std::string message_;
};

// Raised by Abort(): ends an operation without showing an error to the user.
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

// Raises the silent abort.
[[noreturn]] void Abort();

class EConvertError : public Exception {
public:
  using Exception::Exception;
};
class EVariantError : public Exception {
public:
  using Exception::Exception;
};
class EVariantTypeCastError : public EVariantError {
public:
  using EVariantError::EVariantError;
};
class EVariantOverflowError : public EVariantError {
public:
  using EVariantError::EVariantError;
};
class EListError : public Exception {
public:
  using Exception::Exception;
};
class EInOutError : public Exception {
public:
  EInOutError(std::string message, int errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};
class EStreamError : public Exception {
public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class ERegistryException : public Exception {
public:
  using Exception::Exception;
};
class EIniFileException : public Exception {
public:
  using Exception::Exception;
};

// The error a failing toolkit object raises: its status code, the object that failed and its text.
class EOleException : public Exception {
public:
  EOleException(std::string message, int32_t errorCode, std::string source)
      : Exception(std::move(message)), ErrorCode(errorCode), Source(std::move(source)) {}
  int32_t ErrorCode;
  std::string Source;
};

// Status codes the toolkit reports, in the HRESULT shape programs expect.
namespace hresult {
constexpr int32_t E_NOTIMPL = static_cast<int32_t>(0x80004001u);
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr int32_t E_UNEXPECTED = static_cast<int32_t>(0x8000FFFFu);
constexpr int32_t E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t DISP_E_UNKNOWNNAME = static_cast<int32_t>(0x80020006u);
} // namespace hresult

} // namespace narvo
NARVO_PUBLIC_END
