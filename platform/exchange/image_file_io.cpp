// Image files the same on every system: PNG written by the project's own writer, files by path
// through the standard library, pictures read by the backend's DecodeImageFile. Compiled into
// each backend's exchange library.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/exchange/image_files.h"
#include "platform/exchange/png_writer.h"

void WriteBitmapAsPng(const TBitmap& bitmap, const TPngOptions& options, const TByteSink& sink) {
  WritePngRows(bitmap, options, sink);
}

std::vector<uint8_t> EncodeBitmapAsPng(const TBitmap& bitmap, bool withAlpha,
                                       TColor transparentKey) {
  std::vector<uint8_t> bytes;
  // Every piece is appended, so the whole file ends up in memory at once.
  WritePngRows(bitmap, {.WithAlpha = withAlpha, .TransparentKey = transparentKey},
               [&](std::span<const uint8_t> piece) {
                 bytes.insert(bytes.end(), piece.begin(), piece.end());
               });
  return bytes;
}

void SaveBitmapToPng(const TBitmap& bitmap, const std::string& path, bool withAlpha,
                     TColor transparentKey) {
  // Each failure path throws the same message naming the path.
  const auto cannotWrite = [&] {
    return EWriteError(FormatMessage("Cannot write image file \"%s\"", path.c_str()));
  };
  std::ofstream out(path, std::ios::binary);
  if (!out) throw cannotWrite();
  try {
    WriteBitmapAsPng(bitmap, {.WithAlpha = withAlpha, .TransparentKey = transparentKey},
                     [&](std::span<const uint8_t> piece) {
                       out.write(reinterpret_cast<const char*>(piece.data()),
                                 static_cast<std::streamsize>(piece.size()));
                     });
  } catch (const EInvalidGraphic&) {
    throw cannotWrite();
  }
  // Closing flushes buffered bytes. A failed write or flush shows only in the stream state, which
  // is checked after close.
  out.close();
  if (!out) throw cannotWrite();
}

void LoadBitmapFromImageFile(TBitmap& bitmap, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // If the file did not open, the iterator yields nothing and bytes stays empty.
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  try {
    // Open and read failures become EInvalidGraphic, so the catch below reports them with the
    // path, as it does for decoding failures.
    if (!in.is_open() || in.bad())
      throw EInvalidGraphic("Unknown picture format or damaged picture");
    DecodeImageFile(bitmap, bytes);
  } catch (const EInvalidGraphic&) {
    throw EReadError(FormatMessage("Cannot read image file \"%s\"", path.c_str()));
  }
}
