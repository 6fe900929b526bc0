/*
 * Reads gifkit's inputs and writes its outputs. An input path becomes a TByteView: a mapping of a
 * regular file, or a buffer filled by reading for "-", pipes and devices. The GIF loaders check
 * those bytes for a signature, run the reader inside ForFile so its errors carry the file's name,
 * and require at least one frame. Output goes through TOutputFile, which writes a regular or new
 * file under a ".gifkit-partial" name, renames it over the target in Commit, and has its
 * destructor remove a partial file that was never committed. Failures are raised as EFileError
 * naming the file as the user sees it.
 */
#include "tools/gifkit/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/exchange/image_files.h"
#include "platform/os/mapped_file.h"
#include "tools/gifkit/command_line.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// The Windows runtime spells these with a leading underscore; the macros let RequireBinaryOutput
// use the POSIX names on every system.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The deleter lets a handle from OpenFile close itself when it leaves scope, including when
// ReadAll throws.
struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

// Opens a file by its UTF-8 name; `mode` is "rb" or "wb".
TFileHandle OpenFile(const std::string& name, const char* mode) {
#ifdef _WIN32
  // The mode is widened byte by byte, which holds only because modes such as "rb" are plain ASCII.
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return TFileHandle(_wfopen(FilePath(name).c_str(), wideMode.c_str()));
#else
  return TFileHandle(std::fopen(name.c_str(), mode));
#endif
}

// Turns an errno value into the system's text for it through the generic category.
std::string SystemReason(int error) {
  return std::generic_category().message(error);
}

void SetBinaryMode([[maybe_unused]] std::FILE* stream) {
#ifdef _WIN32
  // Text mode on Windows would translate line-end bytes and stop at a Ctrl-Z byte, corrupting
  // binary data in either direction.
  _setmode(_fileno(stream), _O_BINARY);
#endif
}

// Standard input, pipes and devices, which cannot be mapped, read into memory.
TByteView ReadAll(std::FILE* stream, const std::string& name) {
  // The vector is shared so it can become the view's keeper: the returned span points into it and
  // stays valid while any copy of the view lives.
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  try {
    uint8_t chunk[65536];
    while (true) {
      const size_t got = std::fread(chunk, 1, sizeof chunk, stream);
      bytes->insert(bytes->end(), chunk, chunk + got);
      // A short read means end of file or an error, which ferror tells apart after the loop. A
      // 70000-byte stream is read as 65536 bytes, then 4464, and the loop stops.
      if (got < sizeof chunk) break;
    }
  } catch (const std::bad_alloc&) {
    // Growing the vector may fail with either exception; both are reported as running out of
    // memory.
    throw EFileError(name, "out of memory");
  } catch (const std::length_error&) {
    throw EFileError(name, "out of memory");
  }
  if (std::ferror(stream)) throw EFileError(name, SystemReason(errno));
  const std::span<const uint8_t> view(*bytes);
  return TByteView(view, std::move(bytes));
}

// Reads the GIF held in `data` without decoding any frame. The frames view their data where
// it stands when `data` has a keeper.
void ReadGifBytes(TGIFImage& picture, const TByteView& data, const TGlobalOptions& options) {
  // The budget is set before reading so that the reader can refuse an oversized screen or frame
  // while parsing.
  picture.MaxPixels = PixelBudget(options);
  TMemoryStream stream(data);
  ReadGIFStream(picture, static_cast<int64_t>(data.Bytes.size()), stream, false);
}

// Compares the signature case-insensitively with the first bytes; input shorter than the signature
// is never taken for a GIF. The version that follows is left to the reader.
bool LooksLikeGIF(std::span<const uint8_t> bytes) {
  const std::string_view signature = gif_format::kSignature;
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(), [](char a, uint8_t b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(b);
         });
}

// What a file that is not a GIF looks like, by the signature its kind starts with: "a PNG
// picture", or "" when it is none of the kinds known here.
std::string KindOfNonGIF(std::span<const uint8_t> bytes) {
  using namespace std::string_view_literals;
  struct TSignature {
    std::string_view Start;
    size_t Offset;  // where Start stands
    const char* Kind;
  };
  // The first entry that matches wins. The WebP entry is matched at offset 8, not at the start,
  // and TIFF has two entries.
  static constexpr TSignature kSignatures[] = {
      {"\x89PNG\r\n\x1a\n"sv, 0, "a PNG picture"},
      {"\xff\xd8\xff"sv, 0, "a JPEG picture"},
      {"BM"sv, 0, "a BMP picture"},
      {"WEBP"sv, 8, "a WebP picture"},
      {"II*"sv, 0, "a TIFF picture"},
      {"MM\0*"sv, 0, "a TIFF picture"},
      {"P3"sv, 0, "a PPM picture"},
      {"P6"sv, 0, "a PPM picture"},
      {"%PDF"sv, 0, "a PDF document"},
      {"PK\x03\x04"sv, 0, "a ZIP archive"},
  };
  for (const TSignature& signature : kSignatures) {
    const std::string_view start = signature.Start;
    // The length check comes first so a short file is never read past its end: a 10-byte file
    // cannot match at offset 8 with 4 bytes, since 12 > 10.
    if (bytes.size() >= signature.Offset + start.size() &&
        std::equal(start.begin(), start.end(), bytes.begin() + signature.Offset,
                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
      return signature.Kind;
  }
  // An empty result makes the caller say only "not a GIF file".
  return "";
}

}  // namespace

fs::path FilePath(const std::string& name) {
  // The bytes are copied as char8_t so std::filesystem takes them as UTF-8 and converts them to
  // the native encoding.
  return fs::path(std::u8string(name.begin(), name.end()));
}

std::string DisplayPath(std::string name) {
#ifdef _WIN32
  std::replace(name.begin(), name.end(), '/', '\\');
#endif
  return name;
}

namespace gifkit_detail {

// Called inside a catch block: the error in flight, tied to the file.
void RethrowForFile(const std::string& name) {
  // Rethrows the exception being handled, so this must only run inside a catch block.
  try {
    throw;
  } catch (const EFileError&) {
    // An error already tied to a file keeps its own name.
    throw;
  } catch (const Exception& error) {
    throw EFileError(name, error.what());
  } catch (const std::bad_alloc&) {
    throw EFileError(name, "out of memory");
  } catch (const std::length_error&) {
    // Exceptions of any other type are not caught here and leave unchanged.
    throw EFileError(name, "out of memory");
  }
}

}  // namespace gifkit_detail

// --max-pixels for pictures that are not GIF (a GIF's budget is the reader's): a picture larger
// than the limit is refused.
void CheckPixelCount(const std::string& name, const TGlobalOptions& options, int64_t width,
                     int64_t height) {
  // Negative sizes count as 0, so such a picture is never over budget; 40000 x 30000 makes
  // 1200000000 pixels, over a budget of 1000000000.
  const uint64_t pixels = static_cast<uint64_t>(std::max<int64_t>(width, 0)) *
                          static_cast<uint64_t>(std::max<int64_t>(height, 0));
  // Without --max-pixels nothing is checked here.
  if (options.MaxPixels && pixels > *options.MaxPixels)
    throw EFileError(name, "a picture of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels is over the pixel budget of " +
                               std::to_string(*options.MaxPixels) + " pixels");
}

int64_t PixelBudget(const TGlobalOptions& options) {
  // The reader takes a signed budget, so a larger value is clamped: --max-pixels of 2^64-1 becomes
  // INT64_MAX.
  if (!options.MaxPixels) return kDefaultMaxPixels;
  return static_cast<int64_t>(std::min<uint64_t>(*options.MaxPixels, INT64_MAX));
}

std::string OneLine(std::string text) {
  // Replacing line breaks keeps each report on one line of standard error.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

void ReportFileError(const EFileError& error) {
  std::fprintf(stderr, "gifkit: %s: %s\n", OneLine(error.File()).c_str(),
               OneLine(error.what()).c_str());
}

std::string InputName(const std::string& path) {
  return path == kStandardStream ? "<stdin>" : DisplayPath(path);
}

std::string OutputName(const std::string& path) {
  return path == kStandardStream ? "<stdout>" : DisplayPath(path);
}

TByteView ReadInputFile(const std::string& path, uint64_t maxBytes) {
  const std::string name = InputName(path);
  // maxBytes applies only to the mapped path: standard input is read whole.
  if (path == kStandardStream) {
    SetBinaryMode(stdin);
    return ReadAll(stdin, name);
  }
  try {
    std::shared_ptr<const TMappedFile> mapped = TMappedFile::Open(FilePath(path), maxBytes);
    const std::span<const uint8_t> bytes = mapped->Bytes();
    // The view holds the mapping through the shared pointer, so the bytes stay mapped for as long
    // as any copy of the view lives.
    return TByteView(bytes, std::move(mapped), &TMappedFile::Release);
  } catch (const std::system_error& error) {
    // The mapping call reports no_such_device for what it cannot map; the file is then opened and
    // read as a stream.
    if (error.code() == std::errc::no_such_device) {
      // A pipe or a device: read as standard input is.
      const TFileHandle file = OpenFile(path, "rb");
      if (!file) throw EFileError(name, SystemReason(errno));
      return ReadAll(file.get(), name);
    }
    // The message gives the file's actual size and the smaller of the caller's limit and the
    // mapper's.
    if (error.code() == std::errc::file_too_large) {
      std::error_code ignored;
      const uintmax_t size = fs::file_size(FilePath(path), ignored);
      throw EFileError(
          name, "the file is " + std::to_string(size) + " bytes; gifkit reads files of at most " +
                    std::to_string(std::min(maxBytes, TMappedFile::kMaxBytes)) + " bytes here");
    }
    if (error.code() == std::errc::not_enough_memory)
      throw EFileError(name, "out of memory: the file cannot be mapped");
    // Any other failure is reported with the system's text for its code.
    throw EFileError(name, SystemReason(error.code().value()));
  }
}

void RequireBinaryOutput(const std::string& path) {
  // Only "-" is refused, and only when standard output is a terminal; named files and redirected
  // output pass.
  if (path == kStandardStream && isatty(fileno(stdout)))
    throw EUsageError(
        "standard output is a terminal; redirect it or give a file name instead of \"-\"");
}

TOutputFile::TOutputFile(const std::string& path) : path_(path) {
  // For "-" no FILE is opened: file_ stays null, Write uses stdout and Commit only flushes it.
  if (path == kStandardStream) {
    RequireBinaryOutput(path);
    SetBinaryMode(stdout);
    return;
  }
  std::error_code error;
  // A directory is refused before anything is created, with the system's text for EISDIR.
  if (fs::is_directory(FilePath(path), error)) throw EFileError(path, SystemReason(EISDIR));
  // Devices and pipes are written in place; only regular files (or new ones) get the
  // temporary-and-rename treatment.
  const fs::file_status status = fs::status(FilePath(path), error);
  // A status error reads as a missing path, so a new file gets a partial name; "out.gif" is
  // written as "out.gif.gifkit-partial", while an existing device is opened in place.
  const bool inPlace = fs::exists(status) && !fs::is_regular_file(status);
  target_ = inPlace ? path : path + ".gifkit-partial";
  temporary_ = !inPlace;
  // The object owns the FILE itself from here on; Commit or the destructor closes it.
  file_ = OpenFile(target_, "wb").release();
  // The failure is reported against the path given, not the partial name.
  if (file_ == nullptr) throw EFileError(path, SystemReason(errno));
}

TOutputFile::~TOutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  // Only a partial file is removed, which leaves any earlier file at the target untouched; an
  // in-place target is never removed.
  if (!committed_ && temporary_) {
    std::error_code ignored;
    fs::remove(FilePath(target_), ignored);
  }
}

void TOutputFile::Write(std::span<const uint8_t> bytes) {
  // A null file_ means standard output.
  std::FILE* out = file_ != nullptr ? file_ : stdout;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
    throw EFileError(OutputName(path_), SystemReason(errno));
  // Counts only bytes written successfully; Written reports the total.
  written_ += bytes.size();
}

void TOutputFile::Commit() {
  if (file_ == nullptr) {
    // Standard output is flushed but never closed.
    if (std::fflush(stdout) != 0) throw EFileError(OutputName(path_), SystemReason(errno));
    committed_ = true;
    return;
  }
  const bool flushed = std::fflush(file_) == 0;
  // errno is saved after the flush because fclose may overwrite it; the message gives the flush's
  // reason when the flush failed, else the close's.
  const int reason = errno;
  const bool closed = std::fclose(file_) == 0;
  // Cleared before any throw so the destructor never closes the stream again; committed_ stays
  // false, so the destructor then removes the partial file.
  file_ = nullptr;
  if (!flushed || !closed) throw EFileError(path_, SystemReason(flushed ? errno : reason));
  if (temporary_) {
    std::error_code error;
    fs::rename(FilePath(target_), FilePath(path_), error);
    // On a failed rename the partial file remains until the destructor removes it.
    if (error) throw EFileError(path_, error.message());
  }
  // Set only once the bytes are in place under the final name.
  committed_ = true;
}

void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  TOutputFile file(path);
  file.Write(bytes);
  file.Commit();
}

void WritePng(TOutputFile& file, const std::string& path, const TBitmap& bitmap,
              const TPngOptions& options) {
  // Each encoded piece goes straight to the file, and encoder errors are reported against the
  // output's name.
  ForFile(OutputName(path), [&] {
    WriteBitmapAsPng(bitmap, options, [&](std::span<const uint8_t> piece) { file.Write(piece); });
  });
}

void WritePngFile(const std::string& path, const TBitmap& bitmap, const TPngOptions& options) {
  TOutputFile file(path);
  // If WritePng throws, Commit is skipped and the destructor removes the partial file.
  WritePng(file, path, bitmap, options);
  file.Commit();
}

void MakeDirectories(const std::string& path) {
  std::error_code error;
  fs::create_directories(FilePath(path), error);
  if (error) throw EFileError(path, error.message());
  // This catches a path that exists but is not a directory.
  if (!fs::is_directory(FilePath(path), error)) throw EFileError(path, SystemReason(ENOTDIR));
}

bool PathExists(const std::string& path) {
  std::error_code error;
  // symlink_status makes a dangling symbolic link count as existing; a status error counts as
  // missing.
  return fs::exists(fs::symlink_status(FilePath(path), error));
}

uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(FilePath(path), error);
  return error ? 0 : static_cast<uint64_t>(size);
}

void LoadGifPicture(const std::string& path, TGIFImage& picture, const TGlobalOptions& options,
                    uint64_t* bytes) {
  const TByteView data = ReadInputFile(path);
  // The size of the whole input, standard input included.
  if (bytes != nullptr) *bytes = data.Bytes.size();
  LoadGifBytes(InputName(path), data, picture, options);
}

TByteView LoadGifPictureBytes(const std::string& path, TGIFImage& picture,
                              const TGlobalOptions& options) {
  TByteView data = ReadInputFile(path);
  LoadGifBytes(InputName(path), data, picture, options);
  // Returning the view keeps its bytes alive for the caller.
  return data;
}

void LoadGifBytes(const std::string& name, const TByteView& data, TGIFImage& picture,
                  const TGlobalOptions& options) {
  const std::span<const uint8_t> bytes = data.Bytes;
  // Empty input is refused first, which also lets bytes.back() below assume at least one byte.
  if (bytes.empty()) throw EFileError(name, "empty file, not a GIF picture");
  // A file that does not even start with "GIF" is named for what it is; one that starts so but
  // has another version gets the reader's "Unknown GIF version".
  if (!LooksLikeGIF(bytes)) {
    const std::string kind = KindOfNonGIF(bytes);
    throw EFileError(name,
                     kind.empty() ? "not a GIF file" : "not a GIF file: it looks like " + kind);
  }
  // The trailer is checked on the raw bytes before reading; it tells a file with no image from one
  // cut short.
  const bool endsWithTrailer = bytes.back() == gif_format::kTrailer;
  ForFile(name, [&] { ReadGifBytes(picture, data, options); });
  // The reader takes a stream that stops early as the end of the picture; without a single
  // image there is nothing to work on, and the file was most likely cut short.
  if (picture.FrameCount() == 0)
    throw EFileError(name, endsWithTrailer ? "the picture holds no image"
                                           : "the file ends before its first image");
}

void LoadAnyPicture(const std::string& path, TBitmap& bitmap, const TGlobalOptions& options) {
  const std::string name = InputName(path);
  const TByteView data = ReadInputFile(path);
  if (data.Bytes.empty()) throw EFileError(name, "empty file, not a picture");
  ForFile(name, [&] {
    // A picture that is not a GIF goes to DecodeImageFile, which receives the same budget; a GIF
    // yields only its first frame.
    if (!LooksLikeGIF(data.Bytes)) {
      // The budget is checked from the picture's header, before it is decoded.
      DecodeImageFile(bitmap, data.Bytes, PixelBudget(options));
      return;
    }
    TGIFImage picture;
    ReadGifBytes(picture, data, options);
    if (picture.FrameCount() == 0) throw EInvalidGraphic("the picture holds no image");
    const TBitmap& frame = picture.FrameAt(0).FrameBitmap();
    bitmap.CopyContentsFrom(nullptr);
    // The bitmap is made 32-bit and filled row by row from the frame.
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(frame.Width(), frame.Height());
    for (int32_t y = 0; y < frame.Height(); ++y) frame.ReadRow(y, bitmap.PixelRow(y));
  });
  if (bitmap.IsEmpty()) throw EFileError(name, "the picture has no pixels");
  // The pixel count is checked after decoding, and only when --max-pixels was given.
  CheckPixelCount(name, options, bitmap.Width(), bitmap.Height());
}

void SaveGifPicture(TGIFImage& picture, const std::string& path) {
  // The whole GIF is encoded into memory first, so an encoding failure never touches the output
  // path; the bytes then go through the partial-file-and-rename write.
  TMemoryStream stream;
  ForFile(OutputName(path), [&] { picture.WriteToStream(stream); });
  WriteOutputFile(path, stream.Bytes());
}
