// The pixel routines of the graphics: rows of palette indices turned into 32-bit pixels (keyed
// or not), fills, and the blits between bitmaps, canvases and surfaces. They run for every pixel
// drawn or composed; the object model they serve is in graphics.cpp.
#include "platform/gfx/pixel_ops.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Palette indices through the lookup, four a round.
void CopyIndexed(const uint8_t* in, TPixel* out, int32_t count, const TPixel* lookup) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    out[i] = lookup[in[i]];
    out[i + 1] = lookup[in[i + 1]];
    out[i + 2] = lookup[in[i + 2]];
    out[i + 3] = lookup[in[i + 3]];
  }
  for (; i < count; ++i) out[i] = lookup[in[i]];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Indexed rows as 32-bit pixels

TIndexedRows::TIndexedRows(const TBitmap& bitmap)
    : bitmap_(bitmap), lookup_(bitmap.PaletteLookup()), bitsPerPixel_(bitmap.BitsPerPixel()) {
  if (bitsPerPixel_ == 1) {
    for (unsigned nibble = 0; nibble < 16; ++nibble)
      for (unsigned k = 0; k < 4; ++k)
        byteTable_[nibble * 4 + k] = lookup_[(nibble >> (3 - k)) & 1];
  } else if (bitsPerPixel_ == 4) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      byteTable_[byte * 2] = lookup_[byte >> 4];
      byteTable_[byte * 2 + 1] = lookup_[byte & 15];
    }
  }
}

void TIndexedRows::Read(int32_t y, int32_t x, int32_t count, TPixel* out) const {
  const uint8_t* row = bitmap_.DibRow(y);
  size_t i = static_cast<size_t>(x);
  const size_t end = i + static_cast<size_t>(count);
  switch (bitsPerPixel_) {
    case 8: {
      CopyIndexed(row + i, out, count, lookup_.data());
      return;
    }
    case 4:
      if (i % 2 != 0 && i < end) *out++ = lookup_[row[i++ / 2] & 15];
      for (; i + 2 <= end; i += 2, out += 2) std::memcpy(out, &byteTable_[row[i / 2] * 2], 8);
      if (i < end) *out = lookup_[row[i / 2] >> 4];
      return;
    case 1:
      for (; i % 8 != 0 && i < end; ++i) *out++ = lookup_[(row[i / 8] >> (7 - i % 8)) & 1];
      for (; i + 8 <= end; i += 8, out += 8) {
        const unsigned byte = row[i / 8];
        std::memcpy(out, &byteTable_[(byte >> 4) * 4], 16);
        std::memcpy(out + 4, &byteTable_[(byte & 15) * 4], 16);
      }
      for (; i < end; ++i) *out++ = lookup_[(row[i / 8] >> (7 - i % 8)) & 1];
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Blits

namespace {

// Eight palette indices through the lookup; in line, as it runs for every group of eight.
[[gnu::always_inline]] inline void CopyIndexedGroup(const uint8_t* in, TPixel* out,
                                                    const TPixel* lookup) {
  for (int k = 0; k < 8; ++k) out[k] = lookup[in[k]];
}

// The palette indices whose pixel is the key colour, when there are few of them.
struct TKeyIndices {
  static constexpr int kMost = 4;
  int Count = 0;  // kMost + 1 for more than kMost
  std::array<uint8_t, kMost> Index{};
};

TKeyIndices FindKeyIndices(const std::array<TPixel, 256>& lookup, TPixel key) {
  TKeyIndices found;
  for (int i = 0; i < 256 && found.Count <= TKeyIndices::kMost; ++i) {
    if (lookup[i] != key) continue;
    if (found.Count < TKeyIndices::kMost) found.Index[found.Count] = static_cast<uint8_t>(i);
    ++found.Count;
  }
  return found;
}

// Palette indices through the lookup, except where the pixel is `key`. Written without branches
// (the destination pixel is rewritten where it stays), four a round.
void CopyIndexedKeyedByColor(const uint8_t* in, TPixel* out, int32_t count, const TPixel* lookup,
                             TPixel key) {
  const auto put = [&](int32_t i) {
    const TPixel p = lookup[in[i]];
    out[i] = p == key ? out[i] : p;
  };
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    put(i);
    put(i + 1);
    put(i + 2);
    put(i + 3);
  }
  for (; i < count; ++i) put(i);
}

#if defined(__SSE2__)

// As CopyIndexedKeyedByColor, for a key colour that N palette indices have (keys.Index). Sixteen
// indices are compared with every key index at once, so that runs without a key index are
// copied, and runs of key indices skipped, whole.
template <int N>
void CopyIndexedKeyed(const uint8_t* in, TPixel* out, int32_t count, const TPixel* lookup,
                      const TKeyIndices& keys, TPixel) {
  constexpr int kGroup = 16;
  constexpr unsigned kAllKeyed = (1u << kGroup) - 1;
  __m128i patterns[N];  // a plain array: std::array would drop the type's alignment attribute
  for (int k = 0; k < N; ++k) patterns[k] = _mm_set1_epi8(static_cast<char>(keys.Index[k]));
  int32_t i = 0;
  for (; i + kGroup <= count; i += kGroup) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i keyed = _mm_cmpeq_epi8(group, patterns[0]);
    for (int k = 1; k < N; ++k) keyed = _mm_or_si128(keyed, _mm_cmpeq_epi8(group, patterns[k]));
    // Bit k set: index k of the group is a key index.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(keyed));
    if (mask == kAllKeyed) continue;
    if (mask == 0) {
      CopyIndexedGroup(in + i, out + i, lookup);
      CopyIndexedGroup(in + i + 8, out + i + 8, lookup);
      continue;
    }
    for (unsigned drawn = ~mask & kAllKeyed; drawn != 0; drawn &= drawn - 1) {
      const int32_t at = i + std::countr_zero(drawn);
      out[at] = lookup[in[at]];
    }
  }
  for (; i < count; ++i) {
    bool keyIndex = false;
    for (int k = 0; k < N; ++k) keyIndex |= in[i] == keys.Index[k];
    if (!keyIndex) out[i] = lookup[in[i]];
  }
}

#else

// As CopyIndexedKeyedByColor, for a key colour that N palette indices have (keys.Index). Eight
// indices are tested together, so that runs without a key index are copied, and runs of key
// indices skipped, whole.
template <int N>
void CopyIndexedKeyed(const uint8_t* in, TPixel* out, int32_t count, const TPixel* lookup,
                      const TKeyIndices& keys, TPixel key) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  constexpr uint64_t kLowBits = kEveryByte * 0x7F, kHighBits = kEveryByte * 0x80;
  std::array<uint64_t, N> patterns;
  for (int k = 0; k < N; ++k) patterns[k] = kEveryByte * keys.Index[k];
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t group;
    std::memcpy(&group, in + i, sizeof group);
    if constexpr (N == 1) {
      // One key index: zero bytes of the difference are where it is; whether there is any
      // needs no exact flags, which takes fewer steps.
      const uint64_t diff = group ^ patterns[0];
      if (diff == 0) continue;
      if (((diff - kEveryByte) & ~diff & kHighBits) == 0) {
        CopyIndexedGroup(in + i, out + i, lookup);
        continue;
      }
      for (int32_t k = i; k < i + 8; ++k)
        if (in[k] != keys.Index[0]) out[k] = lookup[in[k]];
    } else {
      // The high bit of each byte that holds a key index (exact: no carry crosses a byte).
      uint64_t keyed = 0;
      for (int k = 0; k < N; ++k) {
        const uint64_t diff = group ^ patterns[k];
        keyed |= ~(((diff & kLowBits) + kLowBits) | diff) & kHighBits;
      }
      if (keyed == kHighBits) continue;
      if (keyed == 0)
        CopyIndexedGroup(in + i, out + i, lookup);
      else
        CopyIndexedKeyedByColor(in + i, out + i, 8, lookup, key);
    }
  }
  if constexpr (N == 1) {
    for (; i < count; ++i)
      if (in[i] != keys.Index[0]) out[i] = lookup[in[i]];
  } else {
    CopyIndexedKeyedByColor(in + i, out + i, count - i, lookup, key);
  }
}

#endif

// The common case of drawing at natural size: whole rows at a time, without a column map.
void CopyUnscaled(TDeviceContext& dc, TRect target, const TRect& destRect, const TBitmap& source,
                  const TRect& sourceRect, bool keyed, TPixel keyPixel) {
  // Surface coordinates of source pixel (0, 0).
  const int32_t dx = destRect.Left + dc.Origin().X - sourceRect.Left;
  const int32_t dy = destRect.Top + dc.Origin().Y - sourceRect.Top;
  target = target.Intersect(TRect{0, 0, source.Width(), source.Height()}.Offset(dx, dy));
  if (target.IsEmpty()) return;
  const int32_t width = target.Width();
  const TPixel* lookup = source.PaletteLookup().data();
  if (source.PixelFormat() == TPixelFormat::pf8bit) {
    // Keying by colour is keying by index where few indices have the key colour.
    const TKeyIndices keys =
        keyed ? FindKeyIndices(source.PaletteLookup(), keyPixel) : TKeyIndices{};
    for (int32_t y = target.Top; y < target.Bottom; ++y) {
      const uint8_t* in = source.DibRow(y - dy) + (target.Left - dx);
      TPixel* out = dc.Surface().Row(y) + target.Left;
      switch (keys.Count) {
        case 0:
          CopyIndexed(in, out, width, lookup);
          break;
        case 1:
          CopyIndexedKeyed<1>(in, out, width, lookup, keys, keyPixel);
          break;
        case 2:
          CopyIndexedKeyed<2>(in, out, width, lookup, keys, keyPixel);
          break;
        case 3:
          CopyIndexedKeyed<3>(in, out, width, lookup, keys, keyPixel);
          break;
        case 4:
          CopyIndexedKeyed<4>(in, out, width, lookup, keys, keyPixel);
          break;
        default:
          CopyIndexedKeyedByColor(in, out, width, lookup, keyPixel);
      }
    }
    return;
  }
  std::optional<TIndexedRows> indexed;
  std::vector<TPixel> row;
  if (source.Indexed()) {
    indexed.emplace(source);
    if (keyed) row.resize(static_cast<size_t>(width));
  }
  for (int32_t y = target.Top; y < target.Bottom; ++y) {
    const int32_t sy = y - dy, sx = target.Left - dx;
    TPixel* out = dc.Surface().Row(y) + target.Left;
    const TPixel* in;
    if (indexed && !keyed) {
      // Unkeyed rows go straight to the surface: a row buffer between costs a copy of each row.
      indexed->Read(sy, sx, width, out);
      continue;
    }
    if (indexed) {
      indexed->Read(sy, sx, width, row.data());
      in = row.data();
    } else {
      in = source.PixelRow(sy) + sx;
    }
    if (keyed) {
      for (int32_t i = 0; i < width; ++i)
        if (in[i] != keyPixel) out[i] = in[i];
    } else {
      std::copy_n(in, width, out);
    }
  }
}

}  // namespace

void StretchBitmap(TCanvas& dest, const TRect& destRect, const TBitmap& source,
                   const TRect& sourceRect, TColor key) {
  TDeviceContext& dc = *dest.Handle();
  const int32_t dw = destRect.Width(), dh = destRect.Height();
  const int32_t sw = sourceRect.Width(), sh = sourceRect.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || source.Width() == 0 || source.Height() == 0)
    return;
  const TRect target = destRect.Offset(dc.Origin().X, dc.Origin().Y)
                           .Intersect(dc.Clip())
                           .Intersect(dc.Surface().Bounds());
  if (target.IsEmpty()) return;
  const TPixel keyPixel = key == clNone ? 0 : ColorToPixel(key);
  const bool keyed = key != clNone;
  if (dw == sw && dh == sh) {
    CopyUnscaled(dc, target, destRect, source, sourceRect, keyed, keyPixel);
    return;
  }
  // Column map: destination x -> source x, by dropping or repeating pixels.
  std::vector<int32_t> columns(static_cast<size_t>(target.Width()));
  for (int32_t x = target.Left; x < target.Right; ++x) {
    const int64_t rel = x - dc.Origin().X - destRect.Left;
    columns[x - target.Left] = sourceRect.Left + static_cast<int32_t>(rel * sw / dw);
  }
  std::vector<TPixel> row(static_cast<size_t>(source.Width()));
  std::optional<TIndexedRows> indexed;
  if (source.Indexed()) indexed.emplace(source);
  int32_t loadedRow = -1;
  for (int32_t y = target.Top; y < target.Bottom; ++y) {
    const int64_t rel = y - dc.Origin().Y - destRect.Top;
    const int32_t sy = sourceRect.Top + static_cast<int32_t>(rel * sh / dh);
    if (sy < 0 || sy >= source.Height()) continue;
    if (sy != loadedRow) {
      if (indexed)
        indexed->Read(sy, 0, source.Width(), row.data());
      else
        std::copy_n(source.PixelRow(sy), source.Width(), row.data());
      loadedRow = sy;
    }
    TPixel* out = dc.Surface().Row(y);
    for (int32_t x = target.Left; x < target.Right; ++x) {
      const int32_t sx = columns[x - target.Left];
      if (sx < 0 || sx >= source.Width()) continue;
      const TPixel p = row[sx];
      if (!keyed || p != keyPixel) out[x] = p;
    }
  }
}

void DrawBitmapKeyed(TCanvas& dest, int32_t left, int32_t top, int32_t width, int32_t height,
                     const TRect& sourceRect, TBitmap& bitmap, TColor key) {
  if (width < 1) width = bitmap.Width();
  if (height < 1) height = bitmap.Height();
  TRect source = sourceRect;
  if (source.Width() < 1 || source.Height() < 1) source = {0, 0, bitmap.Width(), bitmap.Height()};
  TCanvasLock sourceLock(bitmap.Canvas());
  // Two-colour bitmaps key by colour like any other: keying them always on white would draw
  // the transparent areas of every two-colour GIF frame whose transparent entry is not white.
  TColor resolved = clNone;
  if (key == clDefault) {
    resolved = bitmap.Height() > 0 ? PixelToColor(bitmap.PixelAt(0, bitmap.Height() - 1)) : clNone;
  } else if (key != clNone) {
    resolved = ColorToRGB(key) & 0x00FFFFFF;
  }
  if (key == clNone) resolved = clNone;
  StretchBitmap(dest, TRect::FromSize(left, top, width, height), bitmap, source, resolved);
}

void CopySurface(TDeviceContext& dest, int32_t x, int32_t y, const TSurface& source) {
  const TRect placed =
      TRect::FromSize(x + dest.Origin().X, y + dest.Origin().Y, source.Width, source.Height);
  const TRect target = placed.Intersect(dest.Clip()).Intersect(dest.Surface().Bounds());
  for (int32_t row = target.Top; row < target.Bottom; ++row)
    std::copy_n(source.Row(row - placed.Top) + (target.Left - placed.Left), target.Width(),
                dest.Surface().Row(row) + target.Left);
}
