// giflib reading a GIF held in memory, for the tests that hold this library's reading and writing
// against it. Tests only; the product never uses giflib.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/gif_bytes.h"

// A GIF held in memory, opened with giflib (Gif() is null when giflib refuses it, OpenError()
// says why) and closed with it.
class TGiflibFile {
 public:
  explicit TGiflibFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    gif_ = DGifOpen(this, Read, &openError_);
  }
  ~TGiflibFile() {
    int error = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &error);
  }
  TGiflibFile(const TGiflibFile&) = delete;
  TGiflibFile& operator=(const TGiflibFile&) = delete;

  GifFileType* Gif() const { return gif_; }
  int OpenError() const { return openError_; }

 private:
  static int Read(GifFileType* gif, GifByteType* out, int count) {
    auto* file = static_cast<TGiflibFile*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(count), file->bytes_.size() - file->at_);
    std::memcpy(out, file->bytes_.data() + file->at_, n);
    file->at_ += n;
    return static_cast<int>(n);
  }

  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
  int openError_ = 0;
  GifFileType* gif_ = nullptr;
};

// giflib's reading of the whole file (slurped); null and a test failure when giflib refuses it.
inline std::unique_ptr<TGiflibFile> ReadWithGiflib(const std::vector<uint8_t>& bytes) {
  auto file = std::make_unique<TGiflibFile>(bytes);
  if (file->Gif() == nullptr) {
    ADD_FAILURE() << "giflib cannot open the file: " << GifErrorString(file->OpenError());
    return nullptr;
  }
  if (DGifSlurp(file->Gif()) != GIF_OK) {
    ADD_FAILURE() << "giflib: " << GifErrorString(file->Gif()->Error);
    return nullptr;
  }
  return file;
}

// The indices of every frame as giflib decodes them, rows in stream order; empty and a test
// failure when giflib refuses the file.
inline std::vector<std::vector<uint8_t>> GiflibFrames(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<uint8_t>> frames;
  const std::unique_ptr<TGiflibFile> file = ReadWithGiflib(bytes);
  if (!file) return frames;
  const GifFileType& gif = *file->Gif();
  for (int i = 0; i < gif.ImageCount; ++i) {
    const SavedImage& image = gif.SavedImages[i];
    const size_t n = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
    frames.emplace_back(image.RasterBits, image.RasterBits + n);
  }
  return frames;
}

// The indices giflib decodes from one image's data (LZW code size byte and sub-blocks), wrapped
// in a minimal GIF of width x height around a global table of 2^bits entries; empty when giflib
// refuses it.
inline std::vector<uint8_t> GiflibImageIndices(uint16_t width, uint16_t height, int bits,
                                               const std::vector<uint8_t>& data) {
  const Bytes gif = Cat({Header(width, height, std::vector<uint32_t>(1u << bits, 0x555555)),
                         Descriptor(0, 0, width, height), data, kTrailer});
  const std::vector<Bytes> frames = GiflibFrames(gif);
  return frames.size() == 1 ? frames[0] : Bytes{};
}
