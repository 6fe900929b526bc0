// LZW decoding of GIF image data (GIF89a section 22 and appendix F) into rows of colour indices.
// The decoder reads a byte span and hands its rows to a row sink, which decides where they go:
// a frame bitmap's packed bottom-up rows (gif/dib_rows.h), or anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/core/stream.h"

// Where decoded rows go. The decoder cuts the pixels of the code stream into rows of RowWidth()
// colour indices and hands them over in stream order; the sink places them (row order, packing)
// and says when the picture is complete.
class TRowSink {
 public:
  virtual ~TRowSink() = default;
  // Indices per row. A sink of width 0 takes nothing: the codes are still read.
  virtual size_t RowWidth() const = 0;
  // True once no further row is wanted; at once for a picture without rows.
  virtual bool Complete() const = 0;
  // The next row: RowWidth() indices, or fewer for a last row that decoding ended inside (handed
  // over also while an error passes, so this must not raise). Returns Complete() after it.
  virtual bool TakeRow(std::span<const uint8_t> indices) = 0;
  // Whether to call Progress after every code. It costs a call per code, so only sinks with a
  // listener say yes.
  virtual bool WantsProgress() const { return false; }
  // `consumed` of the data's `total` bytes have been taken in by the code reader.
  virtual void Progress(size_t /*consumed*/, size_t /*total*/) {}
};

struct TLzwDecodeOptions {
  // Entries of the colour table (at most 256): literal codes below it are colour indices as they
  // are.
  unsigned TableSize = 256;
  // The index every literal at or beyond the table is written as. Without one, decoding stops at
  // the first such literal and says so in the result.
  std::optional<uint8_t> BeyondTableIndex = std::nullopt;
  // Damage ends decoding and is reported in the result; otherwise it raises.
  bool AcceptDamaged = true;
  // Told of stretches of the data the code reader is done with, a window behind the one it reads
  // (a mapped file's pages can then go), and of the rest at the end. Data the reader takes in
  // one window (256 KiB) is never released: a frame decoded again would fault its pages back at
  // once. May be null.
  TReleaseBytes Release = nullptr;
};

struct TLzwDecodeResult {
  // Bytes of the data the code reader took in: the code size byte and the sub-blocks up to the
  // one that held the last code taken (all of them when the codes ran out).
  size_t Consumed = 0;
  // Damage was found and accepted: decoding ended there.
  bool Damaged = false;
  // Decoding ended at a literal beyond the table (see BeyondTableIndex); nothing of it was put out.
  bool StoppedBeyondTable = false;
};

// Decodes GIF image data: the LZW minimum code size m, then sub-blocks of 1..255 data bytes; zero
// length bytes between them are passed over and the chain may end without one. Codes below the
// clear code 2^m are literals, and decoding starts as after a clear code, so a stream need not
// begin with one. Decoding ends at the end code, when the sink is complete (tested before each
// code: the code after the last pixel is taken, not decoded), when the codes run out (no damage),
// or at damage. Pixels not reached are never handed over; a last row cut short is handed over as
// far as it got, also when an error passes.
//
// Damage: m outside 2..9 (brought into range; then only the code after each clear code is
// decoded); a runaway string in the table; a table code with no string yet (right after a clear
// code). Unless accepted, the first raises EInvalidGraphicOperation "GIF code size not in range 2
// to 9" before any row, the others "GIF encoded data is corrupt". Where damaged data leaves the
// format silent the decoder follows fixed rules, kept by the tests: a code beyond the next free
// slot is decoded like the next free slot while the previous code becomes the code as read, slots
// not assigned since decoding began read as the string 0 0, and slots assigned before a clear code
// keep their strings until they are assigned again.
//
// Empty data, or a sub-block running past the end once the reader gets to it, raise EReadError
// "Stream read error". Not re-entrant for one sink; different data may be decoded on different
// threads at once.
[[nodiscard]] TLzwDecodeResult DecodeLzw(std::span<const uint8_t> data,
                                         const TLzwDecodeOptions& options, TRowSink& rows);
