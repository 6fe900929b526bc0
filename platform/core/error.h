// The toolkit's exception kinds. Every failure the system raises is one of these: an exception
// that carries its message text; the kind tells callers (and the last-chance error box) what
// failed, the text is what users see.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The class name shown in the "Application Error" box.
  virtual const char* ClassName() const noexcept { return "Exception"; }
  std::string Message() const { return what(); }
};

#define BONUS_DECLARE_EXCEPTION(Name, Base)                           \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

// A picture operation failed (GIF reading, decoding, writing, sizing).
BONUS_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
// A stream failed: reading past its end, growing it.
BONUS_DECLARE_EXCEPTION(EStreamError, Exception);
BONUS_DECLARE_EXCEPTION(EReadError, EStreamError);
BONUS_DECLARE_EXCEPTION(EWriteError, EStreamError);
// Memory for a stream or bitmap could not be had.
BONUS_DECLARE_EXCEPTION(EOutOfMemory, Exception);
// A list was indexed outside its bounds.
BONUS_DECLARE_EXCEPTION(EListError, Exception);
// Assignment between two kinds of object that cannot take each other.
BONUS_DECLARE_EXCEPTION(EConvertError, Exception);
// A bitmap could not be loaded or made.
BONUS_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
// An operating-system call failed.
BONUS_DECLARE_EXCEPTION(EOSError, Exception);
// The silent abort: raised to leave an operation without any message being shown.
BONUS_DECLARE_EXCEPTION(EAbort, Exception);

// Standard texts of the toolkit's own failures.
namespace toolkit_messages {
inline constexpr const char* kStreamRead = "Stream read error";
inline constexpr const char* kStreamWrite = "Stream write error";
inline constexpr const char* kMemoryStreamExpand = "Out of memory while expanding memory stream";
inline constexpr const char* kListIndex = "List index out of bounds (%d)";
inline constexpr const char* kAssign = "Cannot assign a %s to a %s";
}  // namespace toolkit_messages

// printf-style formatting into a std::string, for messages with arguments.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
