// giflib as the reference the benchmarks measure against: reading a GIF held in memory, and its
// frame-by-frame decode to bare indices. Benchmark code only; the product never uses giflib.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct GiflibMemoryReader {
  const std::vector<uint8_t>* data;
  size_t at = 0;
};

inline int GiflibReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<GiflibMemoryReader*>(gif->UserData);
  const size_t n = std::min<size_t>(static_cast<size_t>(count), reader->data->size() - reader->at);
  std::memcpy(out, reader->data->data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

// Opens a GIF held in memory; the reader must outlive the returned handle. Null on failure.
inline GifFileType* OpenGiflib(GiflibMemoryReader& reader) {
  int error = 0;
  return DGifOpen(&reader, GiflibReadFromMemory, &error);
}

// giflib's frame-by-frame decode to indices (no slurping): every frame into one reused buffer.
// Calls sink(frameIndex, indices, pixelCount) after each frame; returns false on a giflib error.
template <typename Sink>
bool DecodeWithGiflib(const std::vector<uint8_t>& file, std::vector<uint8_t>& buffer, Sink sink) {
  GiflibMemoryReader reader{&file};
  GifFileType* gif = OpenGiflib(reader);
  if (!gif) return false;
  bool ok = true;
  int frame = 0;
  for (GifRecordType type; ok && DGifGetRecordType(gif, &type) == GIF_OK;) {
    if (type == IMAGE_DESC_RECORD_TYPE) {
      ok = DGifGetImageDesc(gif) == GIF_OK;
      const size_t pixels = static_cast<size_t>(gif->Image.Width) * gif->Image.Height;
      if (buffer.size() < pixels) buffer.resize(pixels);
      ok = ok && DGifGetLine(gif, buffer.data(), static_cast<int>(pixels)) == GIF_OK;
      if (ok) sink(frame++, buffer.data(), pixels);
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
      while (ok && block) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
    } else if (type == TERMINATE_RECORD_TYPE) {
      break;
    }
  }
  int error = 0;
  DGifCloseFile(gif, &error);
  return ok;
}
