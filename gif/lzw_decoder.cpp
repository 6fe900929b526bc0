#include "gif/lzw_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "gif/gif_format.h"
#include "gif/gif_messages.h"
#include "platform/core/error.h"

// Lambdas of the hot loop forced in line. GCC takes the standard attribute form on a lambda's
// call operator; clang takes only the GNU form there (and ignores the other with a warning).
#if defined(__clang__)
#define LAMBDA_ALWAYS_INLINE __attribute__((always_inline))
#else
#define LAMBDA_ALWAYS_INLINE [[gnu::always_inline]]
#endif

namespace {

using gif_format::kCodeCount;
using gif_format::kMaxCodeBits;
// Longest string one code can put out: a chain through every slot plus the repeated first pixel.
constexpr size_t kMaxString = kCodeCount + 2;

uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Slots of the string table: one per code, and one more that takes the assignments made while
// the table is full, so that the fast path assigns a slot after every code without a test.
constexpr unsigned kSlots = kCodeCount + 1;

// The string table, one array per field, so that one register addresses every field of a slot.
// `prefix` and `suffix` are the table of the GIF89a algorithm; slots never assigned during a call
// read as zero there, which damaged streams can reach through their prefix chains. Pixels are held
// as the colour indices the sink receives: a literal beyond the colour table is held as the index
// that stands for every such literal. The other fields let a well-formed string be written in
// place, 8 pixels at a time: the string is cut into 8-pixel chunks counted from its first pixel,
// `tail` holds its last, partial or full chunk (first pixel first; bytes past the string's end
// are left over from other strings) and `chunkPrefix` names the slot whose string is everything
// before that chunk. A `length` of 0 marks a code the fast path leaves to the others: the clear
// and end codes, literals that stop decoding, and slots not assigned since the last clear code.
struct StringTable {
  std::array<std::array<uint8_t, 8>, kSlots> tail;
  std::array<uint16_t, kSlots> length;
  std::array<uint16_t, kSlots> chunkPrefix;
  std::array<uint16_t, kSlots> prefix;
  std::array<uint8_t, kSlots> first;
  std::array<uint8_t, kSlots> suffix;
};

// Scratch memory reused by the decodings of one thread: fresh pages cost more than decoding a
// small frame.
struct Workspace {
  StringTable table{};
  // Slots from here on have length 0; below it, slots a former call used may not.
  unsigned lengthsEnd = kSlots;
  std::array<uint8_t, kMaxString> stack{};
  std::vector<uint8_t> payload;  // the sub-blocks' data bytes, back to back
  std::vector<uint8_t> line;     // the row being filled, plus room for one string and 8 bytes
};

// Sets lengths [from, to) to 0, 16 at a time: the ranges are a few KiB, which the C library would
// clear with a string instruction that valgrind counts byte by byte.
void ClearLengths(StringTable& table, unsigned from, unsigned to) {
  uint16_t* p = table.length.data() + from;
  uint16_t* const end = table.length.data() + std::max(from, to);
  static constexpr std::array<uint16_t, 16> kZeros{};
  for (; end - p >= 16; p += 16) std::memcpy(p, kZeros.data(), sizeof kZeros);
  for (; p < end; ++p) *p = 0;
}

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

// The current width of the codes, the first code that needs more, and the mask of the width.
struct CodeWidth {
  unsigned size, limit, mask;
  static CodeWidth Initial(unsigned m) { return {m + 1, 2u << m, (2u << m) - 1}; }
};

// Counts the slot just assigned: codes widen when the next free slot needs another bit, and the
// table stops growing at 4096 slots with 12-bit codes until the next clear code. The width comes
// as separate values, so that the fast path keeps each in a register.
[[gnu::always_inline]] inline void CountSlot(unsigned& nextFree, unsigned& size, unsigned& limit,
                                             unsigned& mask, bool& full) {
  if (++nextFree == limit) {
    if (size == static_cast<unsigned>(kMaxCodeBits)) {
      full = true;
    } else {
      ++size;
      limit <<= 1;
      mask = limit - 1;
    }
  }
}

// The code reader: the data bytes of the sub-blocks, copied back to back with 8 bytes of slack
// so that codes are read with one unaligned load, least significant bit first. It never uses a
// bit the data did not supply.
class CodeReader {
 public:
  // The sub-blocks from `dataStart` on. The reader goes on over zero length bytes while the data
  // has bytes; a sub-block that runs past the end fails only when the reader gets to it.
  CodeReader(std::vector<uint8_t>& payload, std::span<const uint8_t> data, size_t dataStart)
      : data_(data), consumed_(dataStart) {
    payload.clear();
    payload.reserve(data.size() + 8);
    size_t p = dataStart;
    while (p < data.size()) {
      const size_t n = data[p];
      if (n > data.size() - p - 1) {
        overrun_ = true;
        break;
      }
      payload.insert(payload.end(), data.begin() + p + 1, data.begin() + p + 1 + n);
      p += 1 + n;
    }
    totalBits_ = payload.size() * 8;
    payload.resize(payload.size() + 8);
    payload_ = payload.data();
  }

  const uint8_t* Payload() const { return payload_; }
  size_t TotalBits() const { return totalBits_; }
  size_t BitPosition() const { return bitPos_; }
  void SetBitPosition(size_t bitPos) { bitPos_ = bitPos; }

  // The next code of `width`, or false when the data is used up.
  bool Take(unsigned& code, const CodeWidth& width) {
    const size_t need = bitPos_ + width.size;
    if (need > totalBits_) [[unlikely]] {
      exhausted_ = true;
      if (overrun_) throw EReadError(toolkit_messages::kStreamRead);
      return false;
    }
    code = static_cast<unsigned>(LoadLE64(payload_ + (bitPos_ >> 3)) >> (bitPos_ & 7)) & width.mask;
    bitPos_ = need;
    return true;
  }

  // The bytes of the data taken in so far: the reader takes in one sub-block at a time, only when
  // the bits it holds do not cover the next code. Calls must not go backwards.
  size_t Consumed() {
    if (exhausted_) return data_.size();
    while (suppliedBits_ < bitPos_) {
      const size_t n = data_[consumed_];
      consumed_ += 1 + n;
      suppliedBits_ += 8 * n;
    }
    return consumed_;
  }

 private:
  std::span<const uint8_t> data_;
  size_t consumed_;  // the bytes that supplied the first suppliedBits_ bits
  size_t suppliedBits_ = 0;
  const uint8_t* payload_ = nullptr;
  size_t totalBits_ = 0;
  size_t bitPos_ = 0;
  bool overrun_ = false;    // the data ends inside a sub-block
  bool exhausted_ = false;  // the reader ran out of bits (the data is used up)
};

// Collects pixels into rows and hands every complete row to the sink; pixels beyond the last row
// are dropped. A row cut short by the end of decoding is handed over on every exit, also while
// an error passes.
class RowAssembler {
 public:
  RowAssembler(std::vector<uint8_t>& line, TRowSink& sink)
      : sink_(sink), width_(sink.RowWidth()), complete_(sink.Complete()) {
    line.resize(width_ + kMaxString + 8);
    line_ = line.data();
  }
  ~RowAssembler() {
    if (!complete_ && x_ > 0 && width_ > 0) sink_.TakeRow({line_, x_});
  }
  RowAssembler(const RowAssembler&) = delete;
  RowAssembler& operator=(const RowAssembler&) = delete;

  // Where the next pixel goes; a string of up to kMaxString pixels, and 8 bytes more, fit there.
  uint8_t* Line() const { return line_; }
  size_t Filled() const { return x_; }
  size_t Width() const { return width_; }
  bool Complete() const { return complete_; }

  // The line holds `filled` pixels, fewer than a row: nothing to hand over.
  void SetFilled(size_t filled) { x_ = filled; }
  // Counts `count` pixels written at Line() + Filled(), and hands over the rows they complete.
  void Add(size_t count) { Placed(x_ + count); }
  // The line holds `filled` pixels now; the rows they complete are handed over.
  void Placed(size_t filled) {
    x_ = filled;
    if (x_ >= width_) FlushRows();
  }

 private:
  // Out of line: it runs once a row, and keeps its registers from the decoding loop.
  [[gnu::noinline]] void FlushRows() {
    if (width_ == 0) {  // a sink of width 0 takes nothing
      x_ = 0;
      return;
    }
    size_t from = 0;
    while (x_ - from >= width_) {
      const bool complete = sink_.TakeRow({line_ + from, width_});
      from += width_;
      if (complete) {
        complete_ = true;
        x_ = 0;
        return;
      }
    }
    std::memmove(line_, line_ + from, x_ - from);
    x_ -= from;
  }

  TRowSink& sink_;
  const size_t width_;
  uint8_t* line_ = nullptr;
  size_t x_ = 0;
  bool complete_;
};

// Decodes the LZW code stream of GIF89a (appendix F): codes below the clear code 2^m are
// literals, the clear code and the end code are what they are, codes above them index the
// string table. Damaged data follows the rules in lzw_decoder.h.
class LzwDecoder {
 public:
  LzwDecoder(Workspace& workspace, std::span<const uint8_t> data, unsigned m,
             const TLzwDecodeOptions& options, bool codeSizeDamaged, TRowSink& sink)
      : ws_(workspace),
        data_(data),
        sink_(sink),
        reader_(workspace.payload, data, 1),
        rows_(workspace.line, sink),
        m_(m),
        clear_(1u << m),
        end_(clear_ + 1),
        firstFree_(clear_ + 2),
        nextFree_(firstFree_),
        maxNextFree_(firstFree_),
        width_(CodeWidth::Initial(m)),
        tableSize_(std::min(options.TableSize, 256u)),
        beyondIndex_(options.BeyondTableIndex.value_or(0)),
        firstStop_(options.BeyondTableIndex ? clear_ : std::min(tableSize_, clear_)),
        acceptDamaged_(options.AcceptDamaged),
        damaged_(codeSizeDamaged),
        // The fast path keeps string lengths in the table; it needs data not found damaged.
        fast_(!codeSizeDamaged) {
    PrepareTable();
  }
  LzwDecoder(const LzwDecoder&) = delete;
  LzwDecoder& operator=(const LzwDecoder&) = delete;

  TLzwDecodeResult Run() {
    if (sink_.WantsProgress())
      Loop<true>();
    else
      Loop<false>();
    // The lengths the fast path set lie below the highest next free slot; the full table's
    // sink slot is never read.
    ws_.lengthsEnd = std::min(std::max(maxNextFree_, nextFree_), kCodeCount);
    return {reader_.Consumed(), damaged_, stoppedBeyondTable_};
  }

 private:
  // The colour index a literal code puts out.
  uint8_t LiteralIndex(unsigned literal) const {
    return static_cast<uint8_t>(literal < tableSize_ ? literal : beyondIndex_);
  }

  // A literal beyond the table with no index to stand for it: decoding stops here.
  bool StopBeyondTable() {
    stoppedBeyondTable_ = true;
    return false;
  }

  // Damage in the string table: an error unless damage is accepted, which ends decoding here.
  bool TableDamage() {
    if (!acceptDamaged_) throw EInvalidGraphicOperation(gif_messages::kCorruptData);
    damaged_ = true;
    return false;
  }

  // Describes the literals, and the clear and end codes as the string 0 0 (no string reaches
  // them). Slots from the first free one on keep the prefixes and suffixes a former call left:
  // they are read only once assigned, and ExactCode takes those not yet assigned in this call as
  // zero. Their lengths are cleared: the fast path reads a slot only while its length is set.
  void PrepareTable() {
    StringTable& table = ws_.table;
    // Until this call ends normally, any length may be set.
    const unsigned formerEnd = std::exchange(ws_.lengthsEnd, kSlots);
    ClearLengths(table, firstFree_, formerEnd);
    for (unsigned c = 0; c < firstFree_; ++c) {
      const bool literal = c < clear_;
      const uint8_t index = literal ? LiteralIndex(c) : 0;
      table.tail[c] = {index};
      table.length[c] = literal && c < firstStop_ ? 1 : 0;
      table.chunkPrefix[c] = 0;
      table.prefix[c] = 0;
      table.first[c] = index;
      table.suffix[c] = 0;
    }
  }

  void ReportProgress() { sink_.Progress(reader_.Consumed(), data_.size()); }

  template <bool kProgress>
  void Loop() {
    unsigned code = 0;
    bool have = reader_.Take(code, width_);
    while (have && code != end_ && !rows_.Complete()) {
      if (code == clear_) {
        Clear();
      } else if (!hasPrevious_) {
        if (!FirstCode(code)) break;
      } else if (fast_ && (ws_.table.length[code] != 0 || code == nextFree_)) [[likely]] {
        have = FastRun<kProgress>(code);
        continue;
      } else {
        fast_ = false;
        if (!ExactCode(code)) break;
      }
      have = reader_.Take(code, width_);
      if constexpr (kProgress) ReportProgress();
    }
  }

  void Clear() {
    // The slots assigned since the last clear code are free again for the fast path.
    if (fast_) ClearLengths(ws_.table, firstFree_, std::min(nextFree_, kCodeCount));
    width_ = CodeWidth::Initial(m_);
    maxNextFree_ = std::max(maxNextFree_, nextFree_);
    nextFree_ = firstFree_;
    full_ = false;
    hasPrevious_ = false;
  }

  // The first code after a clear code, or of a stream: a literal, put out as one pixel that adds
  // no slot. A table code cannot come yet, since the table holds no string: that is damage.
  // Returns false when decoding must stop.
  bool FirstCode(unsigned code) {
    if (code >= clear_) return TableDamage();
    if (code >= firstStop_) return StopBeyondTable();
    firstPixel_ = LiteralIndex(code);
    rows_.Line()[rows_.Filled()] = static_cast<uint8_t>(firstPixel_);
    rows_.Add(1);
    prev_ = code;
    hasPrevious_ = true;
    return true;
  }

  // Decodes codes of a well-formed stream, starting with `code`: codes with a length in the
  // table and the next free slot itself (the previous string plus its own first pixel), but no
  // clear or end code, nor a literal that stops decoding. Every slot in use was then assigned
  // here since the last clear code, from a previous code below it, so its length and chunks are
  // exact. Returns like CodeReader::Take with the first code it leaves to the caller; once the
  // sink is complete that is the code after the last pixel. The state lives in locals meanwhile:
  // stores of pixels could alias it.
  template <bool kProgress>
  bool FastRun(unsigned& codeInOut) {
    // The code in a local, written back on every exit: held behind the reference, it would be
    // stored and read again around every store of a pixel, which could alias it.
    unsigned code = codeInOut;
    struct CodeWriteBack {
      unsigned& to;
      const unsigned& from;
      ~CodeWriteBack() { to = from; }
    } codeWriteBack{codeInOut, code};
    StringTable& table = ws_.table;
    uint8_t* const line = rows_.Line();
    const uint8_t* const payload = reader_.Payload();
    const size_t totalBits = reader_.TotalBits();
    uint8_t* out = line + rows_.Filled();
    const uint8_t* const rowEnd = line + rows_.Width();
    size_t bitPos = reader_.BitPosition();
    unsigned nextFree = nextFree_, prev = prev_;
    unsigned codeSize = width_.size, codeLimit = width_.limit, codeMask = width_.mask;
    // Once the table is full, its assignments go to the sink slot: the next free slot is the
    // sink slot, and the code limit the slot after it, which every assignment then reaches.
    if (full_) codeLimit = kSlots;
    const auto putBack = [&] {
      PutBack(bitPos, static_cast<size_t>(out - line), nextFree, {codeSize, codeLimit, codeMask},
              prev, codeLimit == kSlots);
    };
    // Puts the state back and takes the next code the slow way.
    const auto takeNext = [&] {
      putBack();
      const bool have = reader_.Take(code, width_);
      if constexpr (kProgress) ReportProgress();
      bitPos = reader_.BitPosition();
      return have;
    };
    // Assigns the next free slot: the previous string followed by `newFirst`.
    const auto assign = [&](unsigned newFirst) LAMBDA_ALWAYS_INLINE {
      const unsigned previousLength = table.length[prev];
      const unsigned inLastChunk = previousLength % 8;
      table.length[nextFree] = static_cast<uint16_t>(previousLength + 1);
      table.first[nextFree] = table.first[prev];
      table.prefix[nextFree] = static_cast<uint16_t>(prev);
      table.suffix[nextFree] = static_cast<uint8_t>(newFirst);
      table.chunkPrefix[nextFree] =
          static_cast<uint16_t>(inLastChunk != 0 ? table.chunkPrefix[prev] : prev);
      table.tail[nextFree] = table.tail[prev];
      table.tail[nextFree][inLastChunk] = static_cast<uint8_t>(newFirst);
      ++nextFree;
      if (nextFree == codeLimit) [[unlikely]] {
        if (codeSize == static_cast<unsigned>(kMaxCodeBits)) {
          // The table keeps its 4096 slots until the next clear code.
          nextFree = kCodeCount;
          codeLimit = kSlots;
        } else {
          ++codeSize;
          codeLimit <<= 1;
          codeMask = codeLimit - 1;
        }
      }
    };
    enum class RowEnd { kFull, kCodeForCaller, kOutOfCodes };
    // Decodes codes until the row is full or a code needs the caller. Unchecked, it reads codes
    // without looking for the end of the data: the caller made sure that the row's codes fit.
    const auto decodeRow = [&](auto checked) LAMBDA_ALWAYS_INLINE {
      for (;;) {
        size_t length = table.length[code];
        if (length != 0) [[likely]] {
          assign(table.first[code]);
        } else if (code == nextFree) {
          // The code being defined: the previous string plus its own first pixel.
          assign(table.first[prev]);
          length = table.length[code];
        } else {
          return RowEnd::kCodeForCaller;
        }
        // The string is written from its last chunk back to its first; the last chunk's spare
        // bytes land where the next string goes.
        if (length <= 8) [[likely]] {
          std::memcpy(out, table.tail[code].data(), 8);
        } else {
          size_t at = (length - 1) & ~size_t{7};
          for (unsigned c = code;; c = table.chunkPrefix[c], at -= 8) {
            std::memcpy(out + at, table.tail[c].data(), 8);
            if (at == 0) break;
          }
        }
        out += length;
        prev = code;
        if (out >= rowEnd) [[unlikely]]
          return RowEnd::kFull;
        if constexpr (decltype(checked)::value) {
          if (kProgress || bitPos + codeSize > totalBits) [[unlikely]] {
            if (!takeNext()) return RowEnd::kOutOfCodes;
            continue;
          }
        }
        code = static_cast<unsigned>(LoadLE64(payload + (bitPos >> 3)) >> (bitPos & 7)) & codeMask;
        bitPos += codeSize;
      }
    };
    for (;;) {
      // Every code puts out a pixel at least, so the codes read before the row is full are at
      // most as many as the pixels it lacks.
      const size_t rowCodeBits = static_cast<size_t>(rowEnd - out) * kMaxCodeBits;
      const RowEnd end = !kProgress && totalBits - bitPos >= rowCodeBits
                             ? decodeRow(std::false_type{})
                             : decodeRow(std::true_type{});
      if (end == RowEnd::kOutOfCodes) return false;
      if (end == RowEnd::kCodeForCaller) {
        putBack();
        return true;
      }
      rows_.Placed(static_cast<size_t>(out - line));
      out = line + rows_.Filled();
      // Once the sink is complete, the code after the last pixel is taken, not decoded.
      if (rows_.Complete()) return takeNext();
      if (kProgress || bitPos + codeSize > totalBits) {
        if (!takeNext()) return false;
      } else {
        code = static_cast<unsigned>(LoadLE64(payload + (bitPos >> 3)) >> (bitPos & 7)) & codeMask;
        bitPos += codeSize;
      }
    }
  }

  // The state FastRun keeps in locals, back in the members.
  void PutBack(size_t bitPos, size_t x, unsigned nextFree, CodeWidth width, unsigned prev,
               bool full) {
    reader_.SetBitPosition(bitPos);
    nextFree_ = nextFree;
    width_ = width;
    prev_ = prev;
    firstPixel_ = ws_.table.first[prev];
    full_ = full;
    rows_.SetFilled(x);
  }

  // Any code after the first, step by step as the GIF89a algorithm has it, with the rules for
  // damaged data. Returns false when decoding must stop.
  bool ExactCode(unsigned code) {
    StringTable& table = ws_.table;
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
      if (depth > kCodeCount) return TableDamage();  // a loop in the table of damaged data
      if (current >= assignedEnd) {
        stack[depth++] = 0;
        current = 0;
      } else {
        stack[depth++] = table.suffix[current];
        current = table.prefix[current];
      }
    }
    if (damaged_) return false;  // a code size out of range: only first codes are put out
    if (current >= firstStop_) return StopBeyondTable();
    firstPixel_ = LiteralIndex(current);
    stack[depth++] = static_cast<uint8_t>(firstPixel_);
    uint8_t* out = rows_.Line() + rows_.Filled();
    for (size_t i = 0; i < depth; ++i) out[i] = stack[depth - 1 - i];
    rows_.Add(depth);
    if (!full_) {
      table.prefix[nextFree_] = static_cast<uint16_t>(prev_);
      table.suffix[nextFree_] = static_cast<uint8_t>(firstPixel_);
      CountSlot(nextFree_, width_.size, width_.limit, width_.mask, full_);
    }
    prev_ = code;
    return true;
  }

  Workspace& ws_;
  const std::span<const uint8_t> data_;
  TRowSink& sink_;
  CodeReader reader_;
  RowAssembler rows_;

  const unsigned m_, clear_, end_, firstFree_;
  unsigned nextFree_, maxNextFree_;
  CodeWidth width_;
  const unsigned tableSize_;  // literals below it are indices as they are
  const uint8_t beyondIndex_;
  const unsigned firstStop_;  // the first literal that stops decoding (the clear code when none)
  unsigned prev_ = 0, firstPixel_ = 0;
  bool hasPrevious_ = false;  // a code has been decoded since the last clear code
  bool full_ = false;
  const bool acceptDamaged_;
  bool damaged_;
  bool stoppedBeyondTable_ = false;
  bool fast_;
};

}  // namespace

TLzwDecodeResult DecodeLzw(std::span<const uint8_t> data, const TLzwDecodeOptions& options,
                           TRowSink& rows) {
  if (data.empty()) throw EReadError(toolkit_messages::kStreamRead);
  unsigned m = data[0];
  const bool codeSizeDamaged = m < static_cast<unsigned>(gif_format::kMinCodeSize) ||
                               m > static_cast<unsigned>(gif_format::kMaxCodeSizeByte);
  if (codeSizeDamaged) {
    if (!options.AcceptDamaged) throw EInvalidGraphicOperation(gif_messages::kCodeSizeOutOfRange);
    m = std::clamp(m, static_cast<unsigned>(gif_format::kMinCodeSize),
                   static_cast<unsigned>(gif_format::kMaxCodeSizeByte));
  }
  WorkspaceLease workspace;
  return LzwDecoder(*workspace, data, m, options, codeSizeDamaged, rows).Run();
}
