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
// The window system cannot be reached (no display to connect to). The text is
// "Cannot open display: <reason>".
class EDisplayError : public EOSError {
 public:
  explicit EDisplayError(const std::string& reason)
      : EOSError("Cannot open display: " + reason), reason_(reason) {}
  const char* ClassName() const noexcept override { return "EDisplayError"; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};
// The silent abort: raised to leave an operation without any message being shown.
BONUS_DECLARE_EXCEPTION(EAbort, Exception);

// The error rule: which kind for which cause. Every throw in platform/ and gif/ follows it.
//
//   EReadError          data ends before the layout it follows does, or holds a byte the layout
//                       does not allow where reading must stop: a stream read past its end, a
//                       length prefix beyond the data or below zero, a sub-block running past its
//                       store, a GIF block byte that starts no block, a damaged image refused,
//                       a definition value of the wrong kind. Text: "Stream read error"
//                       (toolkit_messages::kStreamRead) wherever no more precise one is fixed.
//   EWriteError         a stream refused bytes written to it.
//   EStreamError        a file could not be opened or created.
//   EInvalidGraphicOperation
//                       a picture operation failed on what the picture holds or was asked: the
//                       GIF format's own faults (texts fixed in gif/gif_messages.h) and a GIF
//                       routine given arguments outside its documented range.
//   EInvalidGraphic     a picture (bitmap, icon, cursor, image file) is not valid.
//   EOutOfMemory        memory for a stream or bitmap could not be had, or code asked a stream
//                       for a size below zero; std::bad_alloc and std::length_error of such an
//                       allocation are turned into it where the toolkit names the memory.
//                       Elsewhere std::bad_alloc passes as it is: it is never caught and
//                       dropped, so no catch clause catches everything to decide what to do.
//   EListError, EConvertError, EOSError, EAbort: as declared above; EParserError and
//                       EClassNotFound beside the definition reader and the class registry.
//
// Fixed texts: the toolkit's below; the GIF code's in gif/gif_messages.h. Messages built with
// arguments (file names, sizes, indices) are formatted from those or written where raised.

// Standard texts of the toolkit's own failures.
namespace toolkit_messages {
inline constexpr const char* kStreamRead = "Stream read error";
inline constexpr const char* kStreamWrite = "Stream write error";
inline constexpr const char* kMemoryStreamExpand = "Out of memory while expanding memory stream";
inline constexpr const char* kListIndex = "List index out of bounds (%d)";
inline constexpr const char* kAssign = "Cannot assign a %s to a %s";
}  // namespace toolkit_messages

// printf-style formatting into a std::string, for messages with arguments. mingw-w64's C++
// library formats as C99 does (%zu, %lld), so its format checks follow GNU's rules, not the
// Windows C library's that `printf` means there.
#if defined(__MINGW32__)
std::string FormatMessage(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
