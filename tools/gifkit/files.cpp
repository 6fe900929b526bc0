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

// Opens a file by its UTF-8 name; `mode` is "rb" or "wb".
TFileHandle OpenFile(const std::string& name, const char* mode) {
#ifdef _WIN32
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return TFileHandle(_wfopen(FilePath(name).c_str(), wideMode.c_str()));
#else
  return TFileHandle(std::fopen(name.c_str(), mode));
#endif
}

std::string SystemReason(int error) {
  return std::generic_category().message(error);
}

void SetBinaryMode([[maybe_unused]] std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#endif
}

std::vector<uint8_t> ReadAll(std::FILE* stream, const std::string& name) {
  std::vector<uint8_t> bytes;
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

fs::path FilePath(const std::string& name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

std::string DisplayPath(std::string name) {
#ifdef _WIN32
  std::replace(name.begin(), name.end(), '/', '\\');
#endif
  return name;
}

int64_t PixelBudget(const TGlobalOptions& options) {
  if (!options.MaxPixels) return kDefaultMaxPixels;
  return static_cast<int64_t>(std::min<uint64_t>(*options.MaxPixels, INT64_MAX));
}

std::string InputName(const std::string& path) {
  return path == kStandardStream ? "<stdin>" : DisplayPath(path);
}

std::string OutputName(const std::string& path) {
  return path == kStandardStream ? "<stdout>" : DisplayPath(path);
}

std::vector<uint8_t> ReadInputFile(const std::string& path) {
  if (path == kStandardStream) {
    SetBinaryMode(stdin);
    return ReadAll(stdin, InputName(path));
  }
  std::error_code error;
  if (fs::is_directory(FilePath(path), error)) throw EFileError(path, SystemReason(EISDIR));
  const TFileHandle file = OpenFile(path, "rb");
  if (!file) throw EFileError(path, SystemReason(errno));
  return ReadAll(file.get(), InputName(path));
}

void RequireBinaryOutput(const std::string& path) {
  if (path == kStandardStream && isatty(fileno(stdout)))
    throw EUsageError(
        "standard output is a terminal; redirect it or give a file name instead of \"-\"");
}

void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (path == kStandardStream) {
    RequireBinaryOutput(path);
    SetBinaryMode(stdout);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0)
      throw EFileError(OutputName(path), SystemReason(errno));
    return;
  }
  std::error_code error;
  if (fs::is_directory(FilePath(path), error)) throw EFileError(path, SystemReason(EISDIR));
  // Devices and pipes are written in place; only regular files (or new ones) get the
  // temporary-and-rename treatment.
  const fs::file_status status = fs::status(FilePath(path), error);
  const bool inPlace = fs::exists(status) && !fs::is_regular_file(status);
  const std::string target = inPlace ? path : path + ".gifkit-partial";
  {
    const TFileHandle file = OpenFile(target, "wb");
    if (!file) throw EFileError(path, SystemReason(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                         std::fflush(file.get()) == 0;
    const int reason = errno;
    if (!written) {
      if (!inPlace) fs::remove(FilePath(target), error);
      throw EFileError(path, SystemReason(reason));
    }
  }
  if (!inPlace) {
    fs::rename(FilePath(target), FilePath(path), error);
    if (error) {
      std::error_code ignored;
      fs::remove(FilePath(target), ignored);
      throw EFileError(path, error.message());
    }
  }
}

void MakeDirectories(const std::string& path) {
  std::error_code error;
  fs::create_directories(FilePath(path), error);
  if (error) throw EFileError(path, error.message());
  if (!fs::is_directory(FilePath(path), error)) throw EFileError(path, SystemReason(ENOTDIR));
}

bool PathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(FilePath(path), error));
}

std::vector<uint8_t> LoadGifPictureBytes(const std::string& path, TGIFImage& picture,
                                         const TGlobalOptions& options) {
  const std::string name = InputName(path);
  std::vector<uint8_t> data = ReadInputFile(path);
  if (data.empty()) throw EFileError(name, "empty file, not a GIF picture");
  const bool endsWithTrailer = data.back() == gif_format::kTrailer;
  ForFile(name, [&] { ReadGifBytes(picture, data, options); });
  // The reader takes a stream that stops early as the end of the picture; without a single
  // image there is nothing to work on, and the file was most likely cut short.
  if (picture.FrameCount() == 0)
    throw EFileError(name, endsWithTrailer ? "the picture holds no image"
                                           : "the file ends before its first image");
  return data;
}

void LoadGifPicture(const std::string& path, TGIFImage& picture, const TGlobalOptions& options,
                    uint64_t* bytes) {
  const std::vector<uint8_t> data = LoadGifPictureBytes(path, picture, options);
  if (bytes != nullptr) *bytes = data.size();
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
