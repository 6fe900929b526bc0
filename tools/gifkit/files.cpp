#include "tools/gifkit/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/exchange/image_files.h"
#include "tools/gifkit/command_line.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

std::string SystemReason(int error) {
  return std::generic_category().message(error);
}

void SetBinaryMode([[maybe_unused]] std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#endif
}

// `expected`: the size the file has, when known, so that the bytes are held once, not in a
// vector grown past them.
std::vector<uint8_t> ReadAll(std::FILE* stream, const std::string& name, uintmax_t expected = 0) {
  std::vector<uint8_t> bytes;
  if (expected > 0 && expected < SIZE_MAX) bytes.reserve(static_cast<size_t>(expected) + 1);
  uint8_t chunk[65536];
  while (true) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, stream);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(stream)) throw EFileError(name, SystemReason(errno));
  return bytes;
}

// Runs `work`; a toolkit error it raises is reported against `name`.
template <class Work>
void ForFile(const std::string& name, Work&& work) {
  try {
    work();
  } catch (const Exception& error) {
    throw EFileError(name, error.what());
  }
}

// --max-pixels for pictures that are not GIF (a GIF's budget is the reader's): a picture larger
// than the limit is refused.
void CheckPixelCount(const std::string& name, const TGlobalOptions& options, int64_t width,
                     int64_t height) {
  const uint64_t pixels = static_cast<uint64_t>(std::max<int64_t>(width, 0)) *
                          static_cast<uint64_t>(std::max<int64_t>(height, 0));
  if (options.MaxPixels && pixels > *options.MaxPixels)
    throw EFileError(name, "a picture of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels is over the pixel budget of " +
                               std::to_string(*options.MaxPixels) + " pixels");
}

// Reads the GIF held in `data` without decoding any frame.
void ReadGifBytes(TGIFImage& picture, std::vector<uint8_t> data, const TGlobalOptions& options) {
  picture.MaxPixels = PixelBudget(options);
  const auto length = static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX));
  TMemoryStream stream(std::move(data));
  ReadGIFStream(picture, length, stream, false);
}

bool LooksLikeGIF(std::span<const uint8_t> bytes) {
  const std::string_view signature = gif_format::kSignature;
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(), [](char a, uint8_t b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(b);
         });
}

}  // namespace

int64_t PixelBudget(const TGlobalOptions& options) {
  if (!options.MaxPixels) return kDefaultMaxPixels;
  return static_cast<int64_t>(std::min<uint64_t>(*options.MaxPixels, INT64_MAX));
}

std::string InputName(const std::string& path) {
  return path == kStandardStream ? "<stdin>" : path;
}

std::string OutputName(const std::string& path) {
  return path == kStandardStream ? "<stdout>" : path;
}

std::vector<uint8_t> ReadInputFile(const std::string& path) {
  if (path == kStandardStream) {
    SetBinaryMode(stdin);
    return ReadAll(stdin, InputName(path));
  }
  std::error_code error;
  if (fs::is_directory(path, error)) throw EFileError(path, SystemReason(EISDIR));
  const TFileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) throw EFileError(path, SystemReason(errno));
  const uintmax_t size = fs::file_size(path, error);
  return ReadAll(file.get(), path, error ? 0 : size);
}

void RequireBinaryOutput(const std::string& path) {
  if (path == kStandardStream && isatty(fileno(stdout)))
    throw EUsageError(
        "standard output is a terminal; redirect it or give a file name instead of \"-\"");
}

TOutputFile::TOutputFile(const std::string& path) : path_(path) {
  if (path == kStandardStream) {
    RequireBinaryOutput(path);
    SetBinaryMode(stdout);
    return;
  }
  std::error_code error;
  if (fs::is_directory(path, error)) throw EFileError(path, SystemReason(EISDIR));
  // Devices and pipes are written in place; only regular files (or new ones) get the
  // temporary-and-rename treatment.
  const fs::file_status status = fs::status(path, error);
  const bool inPlace = fs::exists(status) && !fs::is_regular_file(status);
  target_ = inPlace ? path : path + ".gifkit-partial";
  temporary_ = !inPlace;
  file_ = std::fopen(target_.c_str(), "wb");
  if (file_ == nullptr) throw EFileError(path, SystemReason(errno));
}

TOutputFile::~TOutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && temporary_) {
    std::error_code ignored;
    fs::remove(target_, ignored);
  }
}

void TOutputFile::Write(std::span<const uint8_t> bytes) {
  std::FILE* out = file_ != nullptr ? file_ : stdout;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
    throw EFileError(OutputName(path_), SystemReason(errno));
  written_ += bytes.size();
}

void TOutputFile::Commit() {
  if (file_ == nullptr) {
    if (std::fflush(stdout) != 0) throw EFileError(OutputName(path_), SystemReason(errno));
    committed_ = true;
    return;
  }
  const bool flushed = std::fflush(file_) == 0;
  const int reason = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) throw EFileError(path_, SystemReason(flushed ? errno : reason));
  if (temporary_) {
    std::error_code error;
    fs::rename(target_, path_, error);
    if (error) throw EFileError(path_, error.message());
  }
  committed_ = true;
}

void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  TOutputFile file(path);
  file.Write(bytes);
  file.Commit();
}

void WritePngFile(const std::string& path, const TBitmap& bitmap, const TPngOptions& options) {
  TOutputFile file(path);
  ForFile(OutputName(path), [&] {
    WriteBitmapAsPng(bitmap, options, [&](std::span<const uint8_t> piece) { file.Write(piece); });
  });
  file.Commit();
}

void MakeDirectories(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) throw EFileError(path, error.message());
  if (!fs::is_directory(path, error)) throw EFileError(path, SystemReason(ENOTDIR));
}

bool PathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : static_cast<uint64_t>(size);
}

void LoadGifPicture(const std::string& path, TGIFImage& picture, const TGlobalOptions& options,
                    uint64_t* bytes) {
  const std::string name = InputName(path);
  std::vector<uint8_t> data = ReadInputFile(path);
  if (bytes != nullptr) *bytes = data.size();
  if (data.empty()) throw EFileError(name, "empty file, not a GIF picture");
  const bool endsWithTrailer = data.back() == gif_format::kTrailer;
  ForFile(name, [&] { ReadGifBytes(picture, std::move(data), options); });
  // The reader takes a stream that stops early as the end of the picture; without a single
  // image there is nothing to work on, and the file was most likely cut short.
  if (picture.FrameCount() == 0)
    throw EFileError(name, endsWithTrailer ? "the picture holds no image"
                                           : "the file ends before its first image");
}

void LoadAnyPicture(const std::string& path, TBitmap& bitmap, const TGlobalOptions& options) {
  const std::string name = InputName(path);
  const std::vector<uint8_t> data = ReadInputFile(path);
  if (data.empty()) throw EFileError(name, "empty file, not a picture");
  ForFile(name, [&] {
    if (!LooksLikeGIF(data)) {
      DecodeImageFile(bitmap, data);
      return;
    }
    TGIFImage picture;
    ReadGifBytes(picture, data, options);
    if (picture.FrameCount() == 0) throw EInvalidGraphic("the picture holds no image");
    const TBitmap& frame = picture.FrameAt(0).FrameBitmap();
    bitmap.CopyContentsFrom(nullptr);
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(frame.Width(), frame.Height());
    for (int32_t y = 0; y < frame.Height(); ++y) frame.ReadRow(y, bitmap.PixelRow(y));
  });
  if (bitmap.IsEmpty()) throw EFileError(name, "the picture has no pixels");
  CheckPixelCount(name, options, bitmap.Width(), bitmap.Height());
}

void SaveGifPicture(TGIFImage& picture, const std::string& path) {
  TMemoryStream stream;
  ForFile(OutputName(path), [&] { picture.WriteToStream(stream); });
  WriteOutputFile(path, stream.Bytes());
}
