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
#include "gif/thread_scratch.h"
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
struct TStringTable {
  std::array<std::array<uint8_t, 8>, kSlots> tail;
  std::array<uint16_t, kSlots> length;
  std::array<uint16_t, kSlots> chunkPrefix;
  std::array<uint16_t, kSlots> prefix;
  std::array<uint8_t, kSlots> first;
  std::array<uint8_t, kSlots> suffix;
};

// The decoder's scratch memory, reused by the decodings of one thread (TThreadScratch).
struct TDecodeWorkspace {
  TStringTable table{};
  // Slots from here on have length 0; below it, slots a former call used may not.
  unsigned lengthsEnd = kSlots;
  std::array<uint8_t, kMaxString> stack{};
  std::unique_ptr<uint8_t[]> payload;  // the code reader's window (TCodeReader)
  std::vector<uint8_t> line;           // the row being filled, plus room for one string and 8 bytes
};

// Sets lengths [from, to) to 0, 16 at a time: the ranges are a few KiB, which the C library would
// clear with a string instruction that valgrind counts byte by byte.
void ClearLengths(TStringTable& table, unsigned from, unsigned to) {
  uint16_t* p = table.length.data() + from;
  uint16_t* const end = table.length.data() + std::max(from, to);
  static constexpr std::array<uint16_t, 16> kZeros{};
  for (; end - p >= 16; p += 16) std::memcpy(p, kZeros.data(), sizeof kZeros);
  for (; p < end; ++p) *p = 0;
}

// Where decoding stands between two codes: the one value that every step reads and advances.
// A full table (4096 slots and 12-bit codes, kept until the next clear code) is a next free slot
// of kCodeCount, the sink slot, under a code limit of kSlots: every assignment then goes to the
// sink slot and reaches the limit, which puts the next free slot back, so no step tests for it.
struct TDecodeState {
  size_t bitPos = 0;      // of the next code in the reader's bits
  unsigned code = 0;      // the code taken and not yet decoded, while `have`
  bool have = false;      // false once the codes ran out
  unsigned nextFree = 0;  // the next free slot
  // Slots from here on have not been assigned in this call (with the next free slot's own).
  unsigned assignedEnd = 0;
  unsigned prev = 0;         // the previous code, as read
  unsigned firstPixel = 0;   // the first pixel of the string put out last
  bool hasPrevious = false;  // a code has been decoded since the last clear code
  // The current width of the codes, the first code that needs more, and the mask of the width.
  unsigned codeSize = 0, codeLimit = 0, codeMask = 0;
  void SetInitialWidth(unsigned m) {
    codeSize = m + 1;
    codeLimit = 2u << m;
    codeMask = codeLimit - 1;
  }
};

// Counts the slot just assigned: codes widen when the next free slot needs another bit; at 12
// bits the table is full (see TDecodeState).
[[gnu::always_inline]] inline void CountSlot(TDecodeState& s) {
  if (++s.nextFree == s.codeLimit) [[unlikely]] {
    if (s.codeSize == static_cast<unsigned>(kMaxCodeBits)) {
      s.nextFree = kCodeCount;
      s.codeLimit = kSlots;
    } else {
      ++s.codeSize;
      s.codeLimit <<= 1;
      s.codeMask = s.codeLimit - 1;
    }
  }
}

// Data bytes the code reader holds at most, besides the bytes it keeps for the code in progress:
// the sub-blocks are read a window at a time, never copied whole, so decoding a large frame from
// a mapped file holds its compressed data nowhere but in the file's pages.
constexpr size_t kWindowBytes = size_t{256} * 1024;
// Bytes behind the window's data that a code's 8-byte load may read.
constexpr size_t kSlackBytes = 8;

// The code reader: a window of the data bytes of the sub-blocks, copied back to back with 8
// bytes of slack so that codes are read with one unaligned load, least significant bit first.
// When a code runs past the window, the bytes not yet read move to its front and more
// sub-blocks follow them. It never uses a bit the data did not supply. The position is the
// caller's (TDecodeState::bitPos), counted from the window's first byte.
class TCodeReader {
 public:
  // The sub-blocks from `dataStart` on. The reader goes on over zero length bytes while the data
  // has bytes; a sub-block that runs past the end fails only when the reader gets to it.
  // `release` (may be null) hears of the data the reader is done with.
  TCodeReader(std::unique_ptr<uint8_t[]>& window, std::span<const uint8_t> data, size_t dataStart,
              TReleaseBytes release)
      : data_(data),
        release_(release),
        dataStart_(dataStart),
        next_(dataStart),
        fillStart_(dataStart),
        releasedTo_(dataStart),
        consumed_(dataStart) {
    // Made once per thread (the workspace is kept): a fill may overshoot by one sub-block. Left
    // uncleared, so that its pages are touched only as far as data fills them (a small frame
    // uses one of the 64); Fill clears the slack behind the data.
    if (!window) window.reset(new uint8_t[kWindowBytes + 255 + kSlackBytes]);
    payload_ = window.get();
    Fill(0);
  }

  const uint8_t* Payload() const { return payload_; }
  size_t TotalBits() const { return totalBits_; }
  size_t DataSize() const { return data_.size(); }
  // Whether sub-blocks remain beyond the window.
  bool HasMore() const { return next_ < data_.size(); }

  // The code of the state's width at its position into `code`, and `have`: false when the data
  // is used up.
  [[gnu::always_inline]] void Take(TDecodeState& s) {
    const size_t need = s.bitPos + s.codeSize;
    if (need > totalBits_ && !Refill(s)) [[unlikely]] {
      exhausted_ = true;
      if (overrun_) throw EReadError(toolkit_messages::kStreamRead);
      s.have = false;
      return;
    }
    s.code =
        static_cast<unsigned>(LoadLE64(payload_ + (s.bitPos >> 3)) >> (s.bitPos & 7)) & s.codeMask;
    s.bitPos += s.codeSize;
    s.have = true;
  }

  // Moves the bytes from the state's position on to the window's front (the position follows)
  // and fills the window up behind them. True when the code at the position fits now.
  [[gnu::noinline]] bool Refill(TDecodeState& s) {
    if (HasMore()) {
      if (release_ != nullptr) ReleaseBehind();
      const size_t from = s.bitPos >> 3, filled = totalBits_ >> 3;
      std::memmove(payload_, payload_ + from, filled - from);
      baseBits_ += from * 8;
      s.bitPos -= from * 8;
      Fill(filled - from);
    }
    return s.bitPos + s.codeSize <= totalBits_;
  }

  // The bytes of the data taken in up to `bitPos`: the reader takes in one sub-block at a time,
  // only when the bits it holds do not cover the next code. Calls must not go backwards.
  size_t Consumed(size_t bitPos) {
    if (exhausted_) return data_.size();
    const size_t bits = baseBits_ + bitPos;
    while (suppliedBits_ < bits) {
      const size_t n = data_[consumed_];
      consumed_ += 1 + n;
      suppliedBits_ += 8 * n;
    }
    return consumed_;
  }

  // The decoding is over: every byte read can go, when the data outgrew one window. Data read in
  // one fill is left where it is: dropping a few pages saves little, and costs the system call,
  // a flush of every core's address translations where other threads of the process run, and
  // the pages' faults when the frame is decoded again (on two threads, a fifth more processor
  // time for a batch of small frames).
  void Finish() {
    if (release_ != nullptr && fillStart_ != dataStart_)
      release_(data_.subspan(releasedTo_, next_ - releasedTo_));
  }

 private:
  // The data before the last fill's first sub-block has left the window, and every position
  // Consumed is asked for lies beyond it (a refill keeps less than a row's codes, far less than
  // a fill): it is released, and Consumed counts on from there.
  void ReleaseBehind() {
    if (consumed_ < fillStart_) {
      consumed_ = fillStart_;
      suppliedBits_ = fillStartBits_;
    }
    release_(data_.subspan(releasedTo_, fillStart_ - releasedTo_));
    releasedTo_ = fillStart_;
  }

  // Appends sub-blocks behind the window's first `filled` bytes until it holds kWindowBytes or
  // the data ends.
  void Fill(size_t filled) {
    fillStart_ = next_;
    fillStartBits_ = baseBits_ + filled * 8;
    while (next_ < data_.size() && filled < kWindowBytes) {
      const size_t n = data_[next_];
      if (n > data_.size() - next_ - 1) {
        overrun_ = true;
        next_ = data_.size();
        break;
      }
      std::memcpy(payload_ + filled, data_.data() + next_ + 1, n);
      filled += n;
      next_ += 1 + n;
    }
    // Codes are read 8 bytes at a time: the bytes behind the data hold zeros, not whatever the
    // window held before.
    std::memset(payload_ + filled, 0, kSlackBytes);
    totalBits_ = filled * 8;
  }

  std::span<const uint8_t> data_;
  TReleaseBytes release_;
  const size_t dataStart_;    // the length byte of the first sub-block
  size_t next_;               // the length byte of the first sub-block not in the window
  size_t fillStart_;          // the length byte of the first sub-block the last fill took
  size_t fillStartBits_ = 0;  // the data bits before it
  size_t releasedTo_;         // the data before it has been released
  size_t baseBits_ = 0;       // the data bits that came before the window's first byte
  size_t consumed_;           // the bytes that supplied the first suppliedBits_ bits
  size_t suppliedBits_ = 0;
  uint8_t* payload_ = nullptr;
  size_t totalBits_ = 0;    // the bits in the window
  bool overrun_ = false;    // the data ends inside a sub-block
  bool exhausted_ = false;  // the reader ran out of bits (the data is used up)
};

// Collects pixels into rows and hands every complete row to the sink; pixels beyond the last row
// are dropped. A row cut short by the end of decoding is handed over on every exit, also while
// an error passes.
class TRowAssembler {
 public:
  TRowAssembler(std::vector<uint8_t>& line, TRowSink& sink)
      : sink_(sink), width_(sink.RowWidth()), complete_(sink.Complete()) {
    line.resize(width_ + kMaxString + 8);
    line_ = line.data();
  }
  ~TRowAssembler() {
    if (!complete_ && x_ > 0 && width_ > 0) sink_.TakeRow({line_, x_});
  }
  TRowAssembler(const TRowAssembler&) = delete;
  TRowAssembler& operator=(const TRowAssembler&) = delete;

  TRowSink& Sink() const { return sink_; }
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
//
// One loop takes the codes and hands each to one of two steps over the same TDecodeState: the
// fast run, which writes well-formed strings from the table's chunks until a code needs more,
// and the exact step, which unwinds one code as the GIF89a algorithm has it, with the rules for
// damaged data. Both advance the state in place; neither keeps any of it elsewhere.
class TLzwDecoder {
 public:
  TLzwDecoder(TDecodeWorkspace& workspace, std::span<const uint8_t> data, unsigned m,
              const TLzwDecodeOptions& options, bool codeSizeDamaged, TRowSink& sink)
      : ws_(workspace),
        reader_(workspace.payload, data, 1, options.Release),
        rows_(workspace.line, sink),
        m_(m),
        clear_(1u << m),
        firstStop_(options.BeyondTableIndex ? clear_
                                            : std::min(std::min(options.TableSize, 256u), clear_)),
        acceptDamaged_(options.AcceptDamaged),
        // The fast run keeps string lengths in the table; it needs data not found damaged.
        fast_(!codeSizeDamaged) {
    result_.Damaged = codeSizeDamaged;
    PrepareTable(options);
  }
  TLzwDecoder(const TLzwDecoder&) = delete;
  TLzwDecoder& operator=(const TLzwDecoder&) = delete;

  TLzwDecodeResult Run() {
    TDecodeState s;
    s.nextFree = s.assignedEnd = FirstFree();
    s.SetInitialWidth(m_);
    if (rows_.Sink().WantsProgress())
      Loop<true>(s);
    else
      Loop<false>(s);
    // The lengths the fast run set lie below the highest next free slot; the full table's sink
    // slot is never read.
    ws_.lengthsEnd = std::min(std::max(s.assignedEnd, s.nextFree), kCodeCount);
    result_.Consumed = reader_.Consumed(s.bitPos);
    reader_.Finish();
    return result_;
  }

 private:
  unsigned EndCode() const { return clear_ + 1; }
  unsigned FirstFree() const { return clear_ + 2; }

  // A literal beyond the table with no index to stand for it: decoding stops here.
  bool StopBeyondTable() {
    result_.StoppedBeyondTable = true;
    return false;
  }

  // Damage in the string table: an error unless damage is accepted, which ends decoding here.
  bool TableDamage() {
    if (!acceptDamaged_) throw EInvalidGraphicOperation(gif_messages::kCorruptData);
    result_.Damaged = true;
    return false;
  }

  // Describes the literals (`first` is the index each puts out), and the clear and end codes as
  // the string 0 0 (no string reaches them). Slots from the first free one on keep the prefixes
  // and suffixes a former call left: they are read only once assigned, and the exact step takes
  // those not yet assigned in this call as zero. Their lengths are cleared: the fast run reads a
  // slot only while its length is set.
  void PrepareTable(const TLzwDecodeOptions& options) {
    TStringTable& table = ws_.table;
    const unsigned tableSize = std::min(options.TableSize, 256u);
    const uint8_t beyondIndex = options.BeyondTableIndex.value_or(0);
    // Until this call ends normally, any length may be set.
    const unsigned formerEnd = std::exchange(ws_.lengthsEnd, kSlots);
    ClearLengths(table, FirstFree(), formerEnd);
    for (unsigned c = 0; c < FirstFree(); ++c) {
      const bool literal = c < clear_;
      const uint8_t index = !literal ? 0 : c < tableSize ? static_cast<uint8_t>(c) : beyondIndex;
      table.tail[c] = {index};
      table.length[c] = literal && c < firstStop_ ? 1 : 0;
      table.chunkPrefix[c] = 0;
      table.prefix[c] = 0;
      table.first[c] = index;
      table.suffix[c] = 0;
    }
  }

  template <bool kProgress>
  [[gnu::always_inline]] void TakeNext(TDecodeState& s) {
    reader_.Take(s);
    if constexpr (kProgress) rows_.Sink().Progress(reader_.Consumed(s.bitPos), reader_.DataSize());
  }

  template <bool kProgress>
  void Loop(TDecodeState& s) {
    reader_.Take(s);
    while (s.have && s.code != EndCode() && !rows_.Complete()) {
      if (s.code == clear_) {
        Clear(s);
      } else if (!s.hasPrevious) {
        if (!FirstCode(s)) break;
      } else if (fast_ && (ws_.table.length[s.code] != 0 || s.code == s.nextFree)) [[likely]] {
        FastRun<kProgress>(s);
        continue;
      } else {
        fast_ = false;
        if (!ExactCode(s)) break;
      }
      TakeNext<kProgress>(s);
    }
  }

  void Clear(TDecodeState& s) const {
    // The slots assigned since the last clear code are free again for the fast run.
    if (fast_) ClearLengths(ws_.table, FirstFree(), std::min(s.nextFree, kCodeCount));
    s.assignedEnd = std::max(s.assignedEnd, s.nextFree);
    s.nextFree = FirstFree();
    s.SetInitialWidth(m_);
    s.hasPrevious = false;
  }

  // The first code after a clear code, or of a stream: a literal, put out as one pixel that adds
  // no slot. A table code cannot come yet, since the table holds no string: that is damage.
  // Returns false when decoding must stop.
  bool FirstCode(TDecodeState& s) {
    if (s.code >= clear_) return TableDamage();
    if (s.code >= firstStop_) return StopBeyondTable();
    s.firstPixel = ws_.table.first[s.code];
    rows_.Line()[rows_.Filled()] = static_cast<uint8_t>(s.firstPixel);
    rows_.Add(1);
    s.prev = s.code;
    s.hasPrevious = true;
    return true;
  }

  // Decodes codes of a well-formed stream, starting with the state's code: codes with a length
  // in the table and the next free slot itself (the previous string plus its own first pixel),
  // but no clear or end code, nor a literal that stops decoding. Every slot in use was then
  // assigned here since the last clear code, from a previous code below it, so its length and
  // chunks are exact. Leaves the state at the first code it leaves to the caller; once the sink
  // is complete that is the code after the last pixel. It works on the state as a local, stored
  // back as it leaves: held behind the reference, every field would be stored and read again
  // around every store of a pixel, which could alias it (and inlined into the caller's loop, the
  // registers run short): either costs 2 to 4% more instructions.
  template <bool kProgress>
  [[gnu::noinline]] void FastRun(TDecodeState& state) {
    TDecodeState s = state;
    TStringTable& table = ws_.table;
    uint8_t* const line = rows_.Line();
    // The window does not move; its bits change when the reader refills it, so they are asked
    // for where a check needs them (a local copy, changed by refills, costs registers in the
    // unchecked loop).
    const uint8_t* const payload = reader_.Payload();
    uint8_t* out = line + rows_.Filled();
    const uint8_t* const rowEnd = line + rows_.Width();
    // The pixels written so far go to the assembler before anything that may raise or leave.
    const auto leave = [&]() LAMBDA_ALWAYS_INLINE {
      rows_.SetFilled(static_cast<size_t>(out - line));
      s.firstPixel = table.first[s.prev];
      state = s;
    };
    // Takes the next code the checked way.
    const auto takeNext = [&]() LAMBDA_ALWAYS_INLINE {
      rows_.SetFilled(static_cast<size_t>(out - line));
      TakeNext<kProgress>(s);
      return s.have;
    };
    // Assigns the next free slot: the previous string followed by `newFirst`.
    const auto assign = [&](unsigned newFirst) LAMBDA_ALWAYS_INLINE {
      const unsigned prev = s.prev, slot = s.nextFree;
      const unsigned previousLength = table.length[prev];
      const unsigned inLastChunk = previousLength % 8;
      table.length[slot] = static_cast<uint16_t>(previousLength + 1);
      table.first[slot] = table.first[prev];
      table.prefix[slot] = static_cast<uint16_t>(prev);
      table.suffix[slot] = static_cast<uint8_t>(newFirst);
      table.chunkPrefix[slot] =
          static_cast<uint16_t>(inLastChunk != 0 ? table.chunkPrefix[prev] : prev);
      table.tail[slot] = table.tail[prev];
      table.tail[slot][inLastChunk] = static_cast<uint8_t>(newFirst);
      CountSlot(s);
    };
    // The next code, unchecked: the caller made sure that it lies within the data.
    const auto loadCode = [&]() LAMBDA_ALWAYS_INLINE {
      s.code =
          static_cast<unsigned>(LoadLE64(payload + (s.bitPos >> 3)) >> (s.bitPos & 7)) & s.codeMask;
      s.bitPos += s.codeSize;
    };
    enum class TRowEnd { kFull, kCodeForCaller, kOutOfCodes };
    // Decodes codes until the row is full or a code needs the caller. Unchecked, it reads codes
    // without looking for the end of the data: the caller made sure that the row's codes fit.
    const auto decodeRow = [&](auto checked) LAMBDA_ALWAYS_INLINE {
      for (;;) {
        const unsigned code = s.code;
        size_t length = table.length[code];
        if (length != 0) [[likely]] {
          assign(table.first[code]);
        } else if (code == s.nextFree) {
          // The code being defined: the previous string plus its own first pixel.
          assign(table.first[s.prev]);
          length = table.length[code];
        } else {
          return TRowEnd::kCodeForCaller;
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
        s.prev = code;
        if (out >= rowEnd) [[unlikely]]
          return TRowEnd::kFull;
        if constexpr (decltype(checked)::value) {
          if (kProgress || s.bitPos + s.codeSize > reader_.TotalBits()) [[unlikely]] {
            if (!takeNext()) return TRowEnd::kOutOfCodes;
            continue;
          }
        }
        loadCode();
      }
    };
    for (;;) {
      // Every code puts out a pixel at least, so the codes read before the row is full are at
      // most as many as the pixels it lacks.
      const size_t rowCodeBits = static_cast<size_t>(rowEnd - out) * kMaxCodeBits;
      // A row whose codes may run past the window gets a full window first, so that it is
      // decoded unchecked as well.
      if (!kProgress && reader_.TotalBits() - s.bitPos < rowCodeBits && reader_.HasMore())
          [[unlikely]]
        reader_.Refill(s);
      const TRowEnd end = !kProgress && reader_.TotalBits() - s.bitPos >= rowCodeBits
                              ? decodeRow(std::false_type{})
                              : decodeRow(std::true_type{});
      if (end != TRowEnd::kFull) return leave();
      rows_.Placed(static_cast<size_t>(out - line));
      out = line + rows_.Filled();
      // Once the sink is complete, the code after the last pixel is taken, not decoded.
      if (rows_.Complete()) {
        takeNext();
        return leave();
      }
      if (kProgress || s.bitPos + s.codeSize > reader_.TotalBits()) {
        if (!takeNext()) return leave();
      } else {
        loadCode();
      }
    }
  }

  // Any code after the first, step by step as the GIF89a algorithm has it, with the rules for
  // damaged data. Returns false when decoding must stop.
  bool ExactCode(TDecodeState& s) {
    const unsigned code = s.code;
    TStringTable& table = ws_.table;
    uint8_t* stack = ws_.stack.data();
    // Slots from here on have not been assigned in this call: their prefix and suffix are zero.
    const unsigned assignedEnd = std::max(s.assignedEnd, s.nextFree);
    size_t depth = 0;
    unsigned current = code;
    if (code >= s.nextFree) {
      current = s.prev;
      stack[depth++] = static_cast<uint8_t>(s.firstPixel);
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
    if (result_.Damaged) return false;  // a code size out of range: only first codes are put out
    if (current >= firstStop_) return StopBeyondTable();
    s.firstPixel = table.first[current];
    stack[depth++] = static_cast<uint8_t>(s.firstPixel);
    uint8_t* out = rows_.Line() + rows_.Filled();
    for (size_t i = 0; i < depth; ++i) out[i] = stack[depth - 1 - i];
    rows_.Add(depth);
    // While the table is full this assigns the sink slot, which no code reads.
    table.prefix[s.nextFree] = static_cast<uint16_t>(s.prev);
    table.suffix[s.nextFree] = static_cast<uint8_t>(s.firstPixel);
    CountSlot(s);
    s.prev = code;
    return true;
  }

  TDecodeWorkspace& ws_;
  TCodeReader reader_;
  TRowAssembler rows_;
  const unsigned m_;  // the minimum code size
  const unsigned clear_;
  const unsigned firstStop_;  // the first literal that stops decoding (the clear code when none)
  const bool acceptDamaged_;
  bool fast_;                // no code so far needed the exact step
  TLzwDecodeResult result_;  // Damaged and StoppedBeyondTable as decoding goes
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
  TThreadScratch<TDecodeWorkspace> workspace;
  const TLzwDecodeResult result =
      TLzwDecoder(*workspace, data, m, options, codeSizeDamaged, rows).Run();
  workspace.Keep();
  return result;
}
