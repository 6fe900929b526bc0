// gifkit's files: reading inputs and writing outputs with the operating system's reasons for
// failures, "-" for standard input and output, and the pictures made from them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/stream.h"
#include "platform/exchange/image_files.h"

class TBitmap;
class TGIFImage;
struct TGlobalOptions;

// "-" in place of a file name: standard input for inputs, standard output for outputs.
inline constexpr const char* kStandardStream = "-";

// gifkit keeps file names as UTF-8 text. The path the system's calls take for one: on Windows
// the UTF-16 name, so that every name works whatever the system's code page.
std::filesystem::path FilePath(const std::string& name);

// A file name as gifkit prints it: with the system's one separator ("\\" on Windows, where
// "/" works too and users mix them).
std::string DisplayPath(std::string name);

// A failure tied to one file; main reports it as "gifkit: FILE: message".
class EFileError : public std::runtime_error {
 public:
  EFileError(std::string file, const std::string& message)
      : std::runtime_error(message), file_(DisplayPath(std::move(file))) {}
  const std::string& File() const { return file_; }

 private:
  std::string file_;
};

// An error message made one line whatever it holds (line breaks become spaces).
std::string OneLine(std::string text);

// Reports a failure tied to one file as main does, "gifkit: FILE: message" on standard error,
// for a command that goes on with its other files.
void ReportFileError(const EFileError& error);

// Runs `work`; a toolkit error it raises, or a failure to get memory, is reported against
// `name` (EFileError), the latter as "out of memory".
template <class Work>
void ForFile(const std::string& name, Work&& work);

// The name under which a file is reported: the path, or "<stdin>" / "<stdout>" for "-".
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

// The whole contents of a file or of standard input. A regular file is mapped, not copied, and
// may be of any size up to what the address space takes (or `maxBytes`): beyond it, EFileError
// naming the file and its size. Standard input, pipes and devices are read into memory. The
// bytes live as long as the view's keeper.
TByteView ReadInputFile(const std::string& path, uint64_t maxBytes = UINT64_MAX);

// Raises EUsageError when `path` is "-" and standard output is a terminal: binary data is
// never sent to a terminal. Commands call it before doing any work.
void RequireBinaryOutput(const std::string& path);

// Writes the bytes to a file or to standard output. A regular file is written under a
// temporary name and renamed into place, so a failed write never leaves half a file or
// destroys the one that was there.
void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes);

// A file written a piece at a time, or standard output for "-". A regular file is written under
// a temporary name and renamed into place by Commit; one never committed is removed, so a
// failed write never leaves half a file or destroys the one that was there.
class TOutputFile {
 public:
  explicit TOutputFile(const std::string& path);
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  void Write(std::span<const uint8_t> bytes);
  void Commit();
  uint64_t Written() const { return written_; }

 private:
  std::string path_, target_;
  std::FILE* file_ = nullptr;
  bool temporary_ = false;
  bool committed_ = false;
  uint64_t written_ = 0;
};

// Writes the bitmap as a PNG file a few rows at a time, never holding the file in memory.
void WritePngFile(const std::string& path, const TBitmap& bitmap, const TPngOptions& options);
// The same into a file not yet committed (errors against the file's name).
void WritePng(TOutputFile& file, const std::string& path, const TBitmap& bitmap,
              const TPngOptions& options);

// The size of a written file, 0 when it cannot be told.
uint64_t FileSize(const std::string& path);

// Creates a directory and its parents when missing; EFileError when it cannot be made or
// the path is something other than a directory.
void MakeDirectories(const std::string& path);
bool PathExists(const std::string& path);

// The pixel budget a picture read by gifkit gets: --max-pixels, else the library's default.
int64_t PixelBudget(const TGlobalOptions& options);

// Reads a GIF picture from a file or standard input, without decoding any frame (frames are
// decoded when first drawn). Empty input, input without any image, a
// screen or frame of more pixels than --max-pixels allows and the reader's errors fail with
// EFileError. `bytes` receives the file's size when given.
void LoadGifPicture(const std::string& path, TGIFImage& picture, const TGlobalOptions& options,
                    uint64_t* bytes = nullptr);

// LoadGifPicture that also gives the file's bytes.
TByteView LoadGifPictureBytes(const std::string& path, TGIFImage& picture,
                              const TGlobalOptions& options);

// Reads the GIF stream held in `data` as LoadGifPicture reads a file's, errors reported against
// `name`. With a keeper, the frames view their data in `data` and keep it alive; without one,
// they copy it.
void LoadGifBytes(const std::string& name, const TByteView& data, TGIFImage& picture,
                  const TGlobalOptions& options);

// Raises EFileError against `name` when a picture of width x height is over --max-pixels.
void CheckPixelCount(const std::string& name, const TGlobalOptions& options, int64_t width,
                     int64_t height);

// Reads a picture of any kind gifkit takes as input into a 32-bit bitmap: a GIF through this
// project's library (its first frame's image), anything else through the image-file reader
// (PNG, BMP, PPM, JPEG ...). A picture of more pixels than --max-pixels allows fails.
void LoadAnyPicture(const std::string& path, TBitmap& bitmap, const TGlobalOptions& options);

// Writes the picture as a GIF stream to a file or standard output.
void SaveGifPicture(TGIFImage& picture, const std::string& path);

// ---------------------------------------------------------------------------------------------

namespace gifkit_detail {
[[noreturn]] void RethrowForFile(const std::string& name);
}  // namespace gifkit_detail

template <class Work>
void ForFile(const std::string& name, Work&& work) {
  try {
    work();
  } catch (...) {
    gifkit_detail::RethrowForFile(name);
  }
}
