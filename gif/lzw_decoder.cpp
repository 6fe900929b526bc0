#include "gif/lzw_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/error.h"

namespace {

constexpr unsigned kMaxCodes = 4096;  // 12-bit codes
constexpr unsigned kMaxCodeSize = 12;
// Longest string one code can put out: a chain through every slot plus the repeated first pixel.
constexpr size_t kMaxString = kMaxCodes + 2;
constexpr const char* kCodeSizeError = "GIF code size not in range 2 to 9";
constexpr const char* kCorruptError = "GIF encoded data is corrupt";

uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

void StoreLE64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// One slot of the string table. `prefix` and `suffix` are the table of the GIF89a algorithm;
// slots never assigned during a call read as zero there, which damaged streams can reach through
// their prefix chains. Pixels are held as the colour indices the bitmap receives: a literal
// beyond the colour table is held as the index that stands for every such literal. The other
// fields let a well-formed string be written in place, 8 pixels at a time: the string is cut
// into 8-pixel chunks counted from its first pixel, `tail` holds its last, partial or full chunk
// (first pixel in the low byte, unused bytes zero) and `chunkPrefix` names the slot whose string
// is everything before that chunk.
struct TableEntry {
  uint64_t tail;
  uint16_t length;
  uint16_t chunkPrefix;
  uint16_t prefix;
  uint8_t first;
  uint8_t suffix;
};
static_assert(sizeof(TableEntry) == 16);

// Scratch memory reused by the decodings of one thread: fresh pages cost more than decoding a
// small frame.
struct Workspace {
  std::array<TableEntry, kMaxCodes> table{};
  std::array<uint8_t, kMaxString> stack{};
  std::vector<uint8_t> payload;  // the sub-blocks' data bytes, back to back
  std::vector<uint8_t> line;     // the row being filled, plus room for one string and 8 bytes
};

// Borrows this thread's workspace. A decoding started from within a progress callback finds it
// taken and works in a workspace of its own.
class WorkspaceLease {
 public:
  WorkspaceLease() : workspace_(std::move(cached_)) {
    if (!workspace_) workspace_ = std::make_unique<Workspace>();
  }
  ~WorkspaceLease() {
    if (!cached_) cached_ = std::move(workspace_);
  }
  WorkspaceLease(const WorkspaceLease&) = delete;
  WorkspaceLease& operator=(const WorkspaceLease&) = delete;
  Workspace& operator*() const { return *workspace_; }

 private:
  static inline thread_local std::unique_ptr<Workspace> cached_;
  std::unique_ptr<Workspace> workspace_;
};

// Maps how many payload bits the code reader has asked for to the store position it has reached:
// it takes in one sub-block at a time, only when the bits it holds do not cover the next code.
class StorePositionCursor {
 public:
  StorePositionCursor(std::span<const uint8_t> store, size_t dataStart)
      : store_(store), position_(dataStart) {}
  // needBits must not exceed the bits of the store's complete sub-blocks; calls must not decrease.
  size_t After(size_t needBits) {
    while (suppliedBits_ < needBits) {
      const size_t n = store_[position_];
      position_ += 1 + n;
      suppliedBits_ += 8 * n;
    }
    return position_;
  }

 private:
  std::span<const uint8_t> store_;
  size_t position_;
  size_t suppliedBits_ = 0;
};

// Literals at or beyond the colour table's entries. When the bitmap's palette has entries past
// the table, its last entry (a filler of the frame bitmap's palette) stands for all of them;
// when the table fills the palette, no index is left for them: the first such literal stops
// decoding, so that the caller decodes again at 8 bits, or, at 8 bits already, is damage.
struct LiteralsBeyondTable {
  unsigned index;  // the index they are written as
  unsigned stop;   // the first literal that stops decoding (the clear code when none does)
};

LiteralsBeyondTable ForTable(unsigned tableSize, int bitsPerPixel, unsigned clear) {
  const unsigned paletteSize = 1u << bitsPerPixel;
  if (tableSize < paletteSize) return {paletteSize - 1, clear};
  return {0, std::min(paletteSize, clear)};
}

// Decodes the LZW code stream of GIF89a (appendix F) into rows: codes below the clear code 2^m
// are literals, the clear code and the end code are what they are, codes above them index the
// string table. The decoder starts as a clear code leaves it, so a stream need not begin with
// one. Where damaged data leaves the document silent it follows fixed rules, kept by the tests:
// a code beyond the next free slot is decoded like the next free slot while the previous code
// becomes the code as read, slots not assigned since the decoding began read as the string 0 0,
// and slots assigned before a clear code keep their strings until they are assigned again.
class FrameDecoder {
 public:
  FrameDecoder(Workspace& workspace, TMemoryStream& store, const TDecodeTarget& target,
               bool interlaced, unsigned codeSizeM, unsigned tableSize, bool& corrupted,
               bool& beyondDepth, bool acceptDamaged, const TProgressCallback* progress)
      : ws_(workspace),
        store_(store),
        bytes_(store.Bytes()),
        dataStart_(static_cast<size_t>(store.Position())),
        cursor_(bytes_, dataStart_),
        width_(static_cast<size_t>(std::max(target.Width, 0))),
        height_(target.Height),
        bitsPerPixel_(target.BitsPerPixel),
        stride_(DibStride(target.Width, target.BitsPerPixel)),
        pixels_(target.Pixels),
        interlaced_(interlaced),
        m_(codeSizeM),
        clear_(1u << codeSizeM),
        end_(clear_ + 1),
        firstFree_(clear_ + 2),
        nextFree_(firstFree_),
        maxNextFree_(firstFree_),
        codeSize_(codeSizeM + 1),
        codeLimit_(1u << codeSize_),
        codeMask_(codeLimit_ - 1),
        tableSize_(tableSize),
        beyond_(ForTable(tableSize, target.BitsPerPixel, clear_)),
        slowCodes_(end_ - beyond_.stop),
        corrupted_(corrupted),
        beyondDepth_(beyondDepth),
        acceptDamaged_(acceptDamaged),
        progress_(progress) {
    LoadPayload();
    PrepareTable();
    ws_.line.resize(width_ + kMaxString + 8);
    line_ = ws_.line.data();
    // The fast path keeps string lengths in the table; it needs a stream that has not been found
    // damaged.
    fast_ = !corrupted_;
  }

  // Puts out the pixels of an unfinished row and leaves the store where the code reader stopped:
  // on every exit, also while an error passes.
  ~FrameDecoder() {
    if (y_ < height_ && x_ > 0 && width_ > 0) PackRow(line_, x_);
    store_.SetPosition(static_cast<int64_t>(exhausted_ ? bytes_.size() : cursor_.After(bitPos_)));
  }
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  void Run() {
    if (progress_)
      Loop<true>();
    else
      Loop<false>();
  }

 private:
  // Copies the data bytes of the sub-blocks from the store position to its end into one block
  // with 8 bytes of slack, so that codes are read with one unaligned load. The code reader goes
  // on over zero length bytes while the store has bytes; a sub-block that runs past the end
  // fails only when the reader gets to it.
  void LoadPayload() {
    std::vector<uint8_t>& payload = ws_.payload;
    payload.clear();
    payload.reserve(bytes_.size() + 8);
    size_t p = dataStart_;
    while (p < bytes_.size()) {
      const size_t n = bytes_[p];
      if (n > bytes_.size() - p - 1) {
        overrun_ = true;
        break;
      }
      payload.insert(payload.end(), bytes_.begin() + p + 1, bytes_.begin() + p + 1 + n);
      p += 1 + n;
    }
    totalBits_ = payload.size() * 8;
    payload.resize(payload.size() + 8);
    payload_ = payload.data();
  }

  // The colour index a literal code puts out.
  uint8_t LiteralIndex(unsigned literal) const {
    return static_cast<uint8_t>(literal < tableSize_ ? literal : beyond_.index);
  }

  // Codes the fast path leaves to the others: from the first literal that stops decoding to the
  // end code (usually just the clear code and the end code). One unsigned comparison.
  bool SlowCode(unsigned code) const { return code - beyond_.stop <= slowCodes_; }

  // A literal no index of the bitmap can stand for: decoding stops there. Returns false.
  bool LiteralBeyondDepth() {
    if (bitsPerPixel_ == 8) {
      TableDamage();  // a code size of 9 over a 256-entry table
    } else {
      beyondDepth_ = true;
    }
    return false;
  }

  // Describes the literals, and the clear and end codes as the string 0 0 (no string reaches
  // them). Slots from the first free one on keep what a former call left: they are read only
  // once assigned, and ExactCode takes those not yet assigned in this call as zero.
  void PrepareTable() {
    TableEntry* table = ws_.table.data();
    for (unsigned c = 0; c < firstFree_; ++c) {
      const bool literal = c < clear_;
      const uint8_t index = literal ? LiteralIndex(c) : 0;
      table[c] = TableEntry{.tail = index,
                            .length = static_cast<uint16_t>(literal ? 1 : 2),
                            .chunkPrefix = 0,
                            .prefix = 0,
                            .first = index,
                            .suffix = 0};
    }
  }

  // The code reader, LSB first. It never uses a bit the store did not supply.
  bool Take(unsigned& code) {
    const size_t need = bitPos_ + codeSize_;
    if (need > totalBits_) [[unlikely]] {
      exhausted_ = true;
      if (overrun_) throw EReadError(toolkit_messages::kStreamRead);
      return false;
    }
    code = static_cast<unsigned>(LoadLE64(payload_ + (bitPos_ >> 3)) >> (bitPos_ & 7)) & codeMask_;
    bitPos_ = need;
    return true;
  }

  void ReportRunning() {
    if (bytes_.empty()) return;
    const size_t position = exhausted_ ? bytes_.size() : cursor_.After(bitPos_);
    const int percent = static_cast<int>(static_cast<double>(position) /
                                         static_cast<double>(bytes_.size()) * 100.0);
    (*progress_)(TProgressStage::psRunning, percent, std::string());
  }

  // Damage in the string table: an error unless damage is accepted, which ends decoding here.
  void TableDamage() {
    if (!acceptDamaged_) throw EInvalidGraphicOperation(kCorruptError);
    corrupted_ = true;
  }

  template <bool kProgress>
  void Loop() {
    unsigned code = 0;
    bool have = Take(code);
    while (have && code != end_ && y_ < height_) {
      if (code == clear_) {
        Clear();
      } else if (!hasPrevious_) {
        if (!FirstCode(code)) break;
      } else if (fast_ && code <= nextFree_ && !SlowCode(code)) [[likely]] {
        have = FastRun<kProgress>(code);
        continue;
      } else {
        fast_ = false;
        if (!ExactCode(code)) break;
      }
      have = Take(code);
      if constexpr (kProgress) ReportRunning();
    }
  }

  void Clear() {
    codeSize_ = m_ + 1;
    codeLimit_ = 1u << codeSize_;
    codeMask_ = codeLimit_ - 1;
    maxNextFree_ = std::max(maxNextFree_, nextFree_);
    nextFree_ = firstFree_;
    full_ = false;
    hasPrevious_ = false;
  }

  // The first code after a clear code, or of a stream: a literal, put out as one pixel that adds
  // no slot. A table code cannot come yet, since the table holds no string: that is damage.
  // Returns false when decoding must stop.
  bool FirstCode(unsigned code) {
    if (code >= clear_) {
      TableDamage();
      return false;
    }
    if (code >= beyond_.stop) return LiteralBeyondDepth();
    firstPixel_ = LiteralIndex(code);
    line_[x_++] = static_cast<uint8_t>(firstPixel_);
    if (x_ >= width_) FlushRows();
    prev_ = code;
    hasPrevious_ = true;
    return true;
  }

  // Counts the slot just assigned; codes widen when the next slot needs another bit, and the
  // table stops growing at 4096 slots with 12-bit codes until the next clear code.
  void Advance() {
    if (++nextFree_ == codeLimit_) {
      if (codeSize_ == kMaxCodeSize) {
        full_ = true;
      } else {
        ++codeSize_;
        codeLimit_ <<= 1;
        codeMask_ = codeLimit_ - 1;
      }
    }
  }

  // Decodes codes of a well-formed stream, starting with `code`: codes below the next free slot
  // and the next free slot itself (the previous string plus its own first pixel), but no clear or
  // end code, nor a literal that stops decoding. Every slot in use was then assigned here since
  // the last clear code, from a previous code below it, so its length and chunks are exact. Returns
  // like Take with the first code it leaves to the caller. The state lives in locals meanwhile:
  // stores of pixels could alias it.
  template <bool kProgress>
  bool FastRun(unsigned& code) {
    TableEntry* const table = ws_.table.data();
    uint8_t* const line = line_;
    const uint8_t* const payload = payload_;
    const size_t totalBits = totalBits_, width = width_;
    const unsigned firstSlow = beyond_.stop, slowCodes = slowCodes_;
    size_t bitPos = bitPos_, x = x_;
    unsigned nextFree = nextFree_, codeSize = codeSize_, codeLimit = codeLimit_;
    unsigned codeMask = codeMask_, prev = prev_;
    bool full = full_;
    bool complete = false;  // the last row is filled
    const auto sync = [&] {
      bitPos_ = bitPos;
      x_ = x;
      nextFree_ = nextFree;
      codeSize_ = codeSize;
      codeLimit_ = codeLimit;
      codeMask_ = codeMask;
      prev_ = prev;
      firstPixel_ = table[prev].first;
      full_ = full;
    };
    for (;;) {
      const unsigned newFirst = table[code < nextFree ? code : prev].first;
      if (!full) {
        const TableEntry& previous = table[prev];
        TableEntry& entry = table[nextFree];
        entry.prefix = static_cast<uint16_t>(prev);
        entry.suffix = static_cast<uint8_t>(newFirst);
        entry.length = static_cast<uint16_t>(previous.length + 1);
        entry.first = previous.first;
        const unsigned inLastChunk = previous.length % 8;
        if (inLastChunk != 0) {
          entry.chunkPrefix = previous.chunkPrefix;
          entry.tail = previous.tail | uint64_t{newFirst} << (8 * inLastChunk);
        } else {
          entry.chunkPrefix = static_cast<uint16_t>(prev);
          entry.tail = newFirst;
        }
        // Codes widen when the next slot needs another bit; the table stops growing at 4096
        // slots with 12-bit codes until the next clear code.
        if (++nextFree == codeLimit) {
          if (codeSize == kMaxCodeSize) {
            full = true;
          } else {
            ++codeSize;
            codeLimit <<= 1;
            codeMask = codeLimit - 1;
          }
        }
      }
      // The string is written from its last chunk back to its first; the last chunk's spare
      // bytes land where the next string goes.
      const size_t length = table[code].length;
      uint8_t* const out = line + x;
      size_t at = (length - 1) & ~size_t{7};
      for (unsigned c = code;; c = table[c].chunkPrefix, at -= 8) {
        StoreLE64(out + at, table[c].tail);
        if (at == 0) break;
      }
      x += length;
      prev = code;
      if (x >= width) [[unlikely]] {
        x_ = x;
        FlushRows();
        x = x_;
        complete = y_ >= height_;
      }
      const size_t need = bitPos + codeSize;
      if (kProgress || need > totalBits) [[unlikely]] {
        sync();
        const bool have = Take(code);
        if constexpr (kProgress) ReportRunning();
        if (!have || code - firstSlow <= slowCodes || code > nextFree || complete) return have;
        bitPos = bitPos_;
        continue;
      }
      code = static_cast<unsigned>(LoadLE64(payload + (bitPos >> 3)) >> (bitPos & 7)) & codeMask;
      bitPos = need;
      if (code - firstSlow <= slowCodes || code > nextFree || complete) [[unlikely]] {
        sync();
        return true;
      }
    }
  }

  // Any code after the first, step by step as the GIF89a algorithm has it, with the rules for
  // damaged data above. Returns false when decoding must stop at accepted damage.
  bool ExactCode(unsigned code) {
    TableEntry* table = ws_.table.data();
    uint8_t* stack = ws_.stack.data();
    // Slots from here on have not been assigned in this call: their prefix and suffix are zero.
    const unsigned assignedEnd = std::max(maxNextFree_, nextFree_);
    size_t depth = 0;
    unsigned current = code;
    if (code >= nextFree_) {
      current = prev_;
      stack[depth++] = static_cast<uint8_t>(firstPixel_);
    }
    while (current >= clear_) {
      if (depth > kMaxCodes) {  // a loop in the table of damaged data
        TableDamage();
        return false;  // nothing of this code is put out
      }
      if (current >= assignedEnd) {
        stack[depth++] = 0;
        current = 0;
      } else {
        stack[depth++] = table[current].suffix;
        current = table[current].prefix;
      }
    }
    if (corrupted_) return false;  // a code size out of range: only first codes are put out
    if (current >= beyond_.stop) return LiteralBeyondDepth();
    firstPixel_ = LiteralIndex(current);
    stack[depth++] = static_cast<uint8_t>(firstPixel_);
    uint8_t* out = line_ + x_;
    for (size_t i = 0; i < depth; ++i) out[i] = stack[depth - 1 - i];
    x_ += depth;
    if (x_ >= width_) FlushRows();
    if (!full_) {
      table[nextFree_].prefix = static_cast<uint16_t>(prev_);
      table[nextFree_].suffix = static_cast<uint8_t>(firstPixel_);
      Advance();
    }
    prev_ = code;
    return true;
  }

  // Moves every complete row of the line buffer into the bitmap and keeps the rest; pixels
  // beyond the last row are dropped.
  void FlushRows() {
    if (width_ == 0) {  // an empty pixel area takes nothing
      x_ = 0;
      return;
    }
    size_t from = 0;
    while (x_ - from >= width_) {
      PackRow(line_ + from, width_);
      from += width_;
      y_ = interlaced_ ? NextInterlaceRow(y_, height_, pass_) : y_ + 1;
      if (y_ >= height_) {
        x_ = 0;
        return;
      }
    }
    std::memmove(line_, line_ + from, x_ - from);
    x_ -= from;
  }

  // Packs count pixels into row y_ (bottom-up). At 1 and 4 bits the leftmost pixel takes the
  // highest bits of its byte; every index fits its bits (see LiteralsBeyondTable). Called once a
  // row: kept out of line, it leaves the code loop that takes in FlushRows its registers (2 to 3%
  // fewer instructions per pixel under callgrind).
  [[gnu::noinline]] void PackRow(const uint8_t* src, size_t count) {
    uint8_t* dst = pixels_ + static_cast<size_t>(height_ - 1 - y_) * stride_;
    size_t i = 0;
    switch (bitsPerPixel_) {
      case 8:
        std::memcpy(dst, src, count);
        return;
      case 4:
        for (; i + 1 < count; i += 2) dst[i / 2] = static_cast<uint8_t>(src[i] << 4 | src[i + 1]);
        if (i < count) dst[i / 2] = static_cast<uint8_t>(src[i] << 4);
        return;
      case 1:
        // Eight pixels of 0 or 1 in one multiplication: the products of byte j land at distinct
        // bits, and bit 63 - j of the top byte takes pixel j.
        for (; i + 8 <= count; i += 8)
          dst[i / 8] = static_cast<uint8_t>((LoadLE64(src + i) * 0x8040201008040201u) >> 56);
        if (i < count) {
          unsigned byte = 0;
          for (size_t j = 0; i + j < count; ++j) byte |= unsigned{src[i + j]} << (7 - j);
          dst[i / 8] = static_cast<uint8_t>(byte);
        }
        return;
    }
  }

  Workspace& ws_;
  TMemoryStream& store_;
  const std::span<const uint8_t> bytes_;
  const size_t dataStart_;
  StorePositionCursor cursor_;

  // Code reader.
  const uint8_t* payload_ = nullptr;
  size_t totalBits_ = 0;
  size_t bitPos_ = 0;
  bool overrun_ = false;    // the store ends inside a sub-block
  bool exhausted_ = false;  // the reader ran out of bits (the store is used up)

  // Row cursor.
  const size_t width_;
  const int32_t height_;
  const int bitsPerPixel_;
  const size_t stride_;
  uint8_t* const pixels_;
  const bool interlaced_;
  uint8_t* line_ = nullptr;
  size_t x_ = 0;
  int32_t y_ = 0;
  int pass_ = 0;

  // Decoder.
  const unsigned m_, clear_, end_, firstFree_;
  unsigned nextFree_, maxNextFree_;
  unsigned codeSize_, codeLimit_, codeMask_;
  const unsigned tableSize_;  // entries of the colour table: literals below it are indices
  const LiteralsBeyondTable beyond_;
  const unsigned slowCodes_;  // end_ - beyond_.stop: the span SlowCode tests
  unsigned prev_ = 0, firstPixel_ = 0;
  bool hasPrevious_ = false;  // a code has been decoded since the last clear code
  bool full_ = false;
  bool fast_ = true;
  bool& corrupted_;
  bool& beyondDepth_;
  const bool acceptDamaged_;
  const TProgressCallback* const progress_;
};

// Returns false when some index did not fit the bits per pixel.
bool Decode(TMemoryStream& store, const TDecodeTarget& target, bool interlaced,
            const TProgressCallback* progress, bool& corrupted, int colorBits, bool acceptDamaged) {
  if (colorBits < 1 || colorBits > 8)
    throw std::invalid_argument("DecodeFramePixels: colour depth must be 1 to 8");
  if (target.BitsPerPixel != 1 && target.BitsPerPixel != 4 && target.BitsPerPixel != 8)
    throw std::invalid_argument("DecodeFramePixels: bits per pixel must be 1, 4 or 8");
  unsigned m = store.ReadByte();
  if (m < 2 || m > 9) {
    if (!acceptDamaged) throw EInvalidGraphicOperation(kCodeSizeError);
    corrupted = true;
    m = std::clamp(m, 2u, 9u);
  }
  bool beyondDepth = false;
  WorkspaceLease workspace;
  FrameDecoder decoder(*workspace, store, target, interlaced, m, 1u << colorBits, corrupted,
                       beyondDepth, acceptDamaged, progress);
  decoder.Run();
  return !beyondDepth;
}

}  // namespace

bool DecodeFramePixels(TMemoryStream& store, const TDecodeTarget& target, bool interlaced,
                       const TProgressCallback* progress, bool& corrupted, int colorBits,
                       bool acceptDamaged) {
  corrupted = false;
  const TProgressCallback* report = progress && *progress ? progress : nullptr;
  if (report) (*report)(TProgressStage::psStarting, 0, std::string());
  bool fits;
  try {
    fits = Decode(store, target, interlaced, report, corrupted, colorBits, acceptDamaged);
  } catch (const std::exception& error) {
    if (report) (*report)(TProgressStage::psEnding, 0, error.what());
    throw;
  } catch (...) {
    if (report) (*report)(TProgressStage::psEnding, 0, std::string());
    throw;
  }
  if (report) (*report)(TProgressStage::psEnding, 100, std::string());
  return fits;
}

int32_t NextInterlaceRow(int32_t row, int32_t height, int& pass) {
  static constexpr int32_t kStep[4] = {8, 8, 4, 2};
  row += kStep[pass];
  if (row < height) return row;
  if (pass == 0) {
    pass = 1;
    if (4 < height) return 4;
  }
  if (pass == 1) {
    pass = 2;
    if (2 < height) return 2;
  }
  if (pass == 2) {
    pass = 3;
    return 1;  // even when the height is 1, which ends the picture
  }
  return row;  // pass 3 ran out: the picture is complete
}
