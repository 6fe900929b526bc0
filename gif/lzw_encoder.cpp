#include "gif/lzw_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "gif/gif_format.h"
#include "gif/thread_scratch.h"

namespace {

// `yes` if `condition`, else `no`, without a branch: the condition is data-dependent and about as
// likely as not, and GCC turns a plain conditional into a branch.
inline uint32_t Select(bool condition, uint32_t yes, uint32_t no) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm("test %1, %1\n\tcmovnz %2, %0" : "+r"(no) : "r"(condition), "r"(yes) : "cc");
  return no;
#else
  return no ^ ((no ^ yes) & (0u - condition));
#endif
}

// The encoder starts over (pending pixel as a code of its own, then a clear code) once this code
// has been assigned, so codes never need more than 12 bits and the table never fills.
constexpr uint32_t kLastCode = 4094;
using gif_format::kCodeCount;
constexpr int kMaxCodeSize = gif_format::kMaxCodeBits;
constexpr size_t kCacheLine = 64;

// Packs codes least significant bit first into data sub-blocks of 255 bytes; only the last
// sub-block may be shorter (1..255 bytes), then comes the zero-length terminator.
class TCodeWriter {
 public:
  explicit TCodeWriter(TStream& destination) : destination_(destination) {}

  // Packs codes of one size, then writes every complete sub-block.
  void Put(std::span<const uint16_t> codes, int size) {
    uint8_t* at = buffer_.data() + 1 + filled_;
    uint64_t pending = pending_;
    int pendingBits = pendingBits_;
    // Stores all 8 pending bytes each time and keeps the whole ones: no data-dependent branch.
    // Four codes are put together first (at most 48 bits, with the 7 pending 55), which takes
    // three steps in four off the chain through the pending bits.
    const auto append = [&](uint64_t bits, int count) {
      pending |= bits << pendingBits;
      pendingBits += count;
      std::memcpy(at, &pending, sizeof pending);
      at += pendingBits >> 3;
      pending >>= pendingBits & ~7;
      pendingBits &= 7;
    };
    const uint16_t* code = codes.data();
    const uint16_t* const end = code + codes.size();
    for (; end - code >= 4; code += 4)
      append(uint64_t{code[0]} | uint64_t{code[1]} << size | uint64_t{code[2]} << 2 * size |
                 uint64_t{code[3]} << 3 * size,
             4 * size);
    for (; code != end; ++code) append(*code, size);
    pending_ = pending;
    pendingBits_ = pendingBits;
    filled_ = static_cast<size_t>(at - (buffer_.data() + 1));

    // Each block goes out with its length byte in the byte before its data, which belongs to the
    // block already written (or is the spare first byte).
    size_t start = 0;
    for (; filled_ - start >= kBlockSize; start += kBlockSize) {
      buffer_[start] = kBlockSize;
      destination_.WriteBuffer(buffer_.data() + start, kBlockSize + 1);
    }
    std::memmove(buffer_.data() + 1, buffer_.data() + 1 + start, filled_ - start);
    filled_ -= start;
  }

  void Finish() {
    if (pendingBits_ > 0) buffer_[1 + filled_++] = static_cast<uint8_t>(pending_);
    if (filled_ > 0) {
      buffer_[0] = static_cast<uint8_t>(filled_);
      destination_.WriteBuffer(buffer_.data(), filled_ + 1);
    }
    destination_.WriteByte(0);
  }

 private:
  static constexpr size_t kBlockSize = 255;

  TStream& destination_;
  uint64_t pending_ = 0;  // bits not yet in whole bytes, lowest first
  int pendingBits_ = 0;
  size_t filled_ = 0;  // whole bytes after the spare first byte
  // The spare byte, an incomplete block, one call's worth of 12-bit codes and room for the
  // 8-byte stores past the end.
  std::array<uint8_t, 1 + kBlockSize + kCodeCount * kMaxCodeSize / 8 + 8> buffer_;
};

// The string table maps (next pixel, prefix code) to the code of the longer string. A string is
// found exactly when it has been added since the last clear, so this gives the code stream of the
// GIF writer's hash-table search with one load per pixel. An absent string reads as its last
// pixel, which is just the prefix the next string starts with, so the loaded value always becomes
// the prefix; it is absent when below the clear code. The table is pixel-major: the row of a
// pixel is known before the prefix, and the load needs no arithmetic on the loaded prefix.
//
// 4096 entries for each of 256 pixel values take 2 MiB. Setting them up for every frame would
// cost more than encoding a small frame, so each thread keeps one table, with the rows of the
// pixel values used so far set up; an encoding borrows it, takes the strings it added out again
// and gives it back (TThreadScratch). A table left by an exception is freed instead, and an
// encoding nested in another (from a progress handler) finds none to borrow and makes its own.
struct TStringRows {
  static constexpr size_t kRowLength = kCodeCount;
  // Rows lie a cache line further apart than their length: at a stride of 8 KiB the same column
  // of every row would share one set of the first-level cache (which repeats every 4 KiB), and
  // the columns in use at one time, those of single pixels and of the strings added last, would
  // evict each other all the time.
  static constexpr size_t kRowStride = kRowLength + kCacheLine / sizeof(uint16_t);
  static constexpr size_t kBytes = 256 * kRowStride * sizeof(uint16_t);
  struct TFree {
    void operator()(uint16_t* entries) const { std::free(entries); }
  };
  TStringRows() : entries(Allocate()) {
    if (!entries) throw std::bad_alloc();
  }
  std::unique_ptr<uint16_t[], TFree> entries;
  uint32_t ready = 1;  // rows 0 .. ready - 1 are set up

 private:
  // Zeroed memory whose pages are untouched until a row is set up; row 0 is ready as it is. On
  // Linux the table's first 2 MiB take one huge page where the system gives them on request: its
  // loads land all over the table, and with 4 KiB pages most would also miss the address
  // translation cache.
  static uint16_t* Allocate() {
#if defined(__linux__)
    constexpr size_t kHugePage = size_t{2} << 20;
    void* memory = std::aligned_alloc(kHugePage, (kBytes + kHugePage - 1) / kHugePage * kHugePage);
    if (!memory) return nullptr;
    madvise(memory, kHugePage, MADV_HUGEPAGE);
    std::memset(memory, 0, kRowLength * sizeof(uint16_t));  // row 0; the others when used
    return static_cast<uint16_t*>(memory);
#else
    return static_cast<uint16_t*>(std::calloc(kBytes, 1));
#endif
  }
};

// The thread's rows, with those of the pixel values of `bitsPerPixel` bits set up.
class TStringTable {
 public:
  static constexpr size_t kRowStride = TStringRows::kRowStride;

  explicit TStringTable(int bitsPerPixel) {
    for (; rows_->ready < 1u << bitsPerPixel; ++rows_->ready)
      std::fill_n(Row(rows_->ready), TStringRows::kRowLength, static_cast<uint16_t>(rows_->ready));
  }

  uint16_t* Row(uint32_t pixel) { return rows_->entries.get() + pixel * kRowStride; }
  // Hands the table back to the thread; every string added must have been taken out.
  void Return() { rows_.Keep(); }

 private:
  TThreadScratch<TStringRows> rows_;
};

// Assigns codes to the strings of the pixels handed over row by row, greedy longest match.
class TLzwEncoder {
 public:
  TLzwEncoder(TStringTable& table, TCodeWriter& out, int minimumSize)
      : table_(table),
        out_(out),
        clearCode_(1u << minimumSize),
        initialSize_(minimumSize + 1),
        lastCode_(clearCode_ + 1),
        codeSize_(initialSize_),
        codeLimit_(1u << initialSize_),
        stopCode_(codeLimit_) {
    *emitted_++ = static_cast<uint16_t>(clearCode_);
    for (uint32_t p = 0; p < 256; ++p) pixelRows_[p] = table.Row(p);
  }
  TLzwEncoder(const TLzwEncoder&) = delete;
  TLzwEncoder& operator=(const TLzwEncoder&) = delete;

  // Strings run on across row ends.
  void Encode(std::span<const uint8_t> pixels) {
    const uint8_t* next = pixels.data();
    const uint8_t* const end = next + pixels.size();
    if (noString_) {
      if (next == end) return;
      prefix_ = *next++;
      noString_ = false;
    }
    uint16_t* const* const rows = pixelRows_.data();
    const uint32_t clearCode = clearCode_;
    uint32_t prefix = prefix_;
    uint32_t lastCode = lastCode_;
    uint32_t stopCode = stopCode_;
    uint16_t* emitted = emitted_;
    // Whether the string goes on is data-dependent and about as likely as not on photos, so
    // every pixel does the work of both outcomes without branching: the prefix is stored but
    // kept only on a miss, and the table entry is rewritten either way. The loaded value is the
    // next prefix in both cases, so one load per pixel is all the loop waits for.
    while (next != end) {
      uint16_t* row = rows[*next++];
      const uint32_t code = row[prefix];
      // The store's address is worked out apart from the load's, so that the load can take the
      // row and the prefix as they are rather than wait for their sum.
      asm("" : "+r"(row));
      uint16_t* const entry = row + prefix;
      const bool miss = code < clearCode;
      *emitted = static_cast<uint16_t>(prefix);
      emitted += miss;
      added_[lastCode] = entry;
      lastCode += miss;
      *entry = static_cast<uint16_t>(Select(miss, lastCode, code));
      prefix = code;
      if (lastCode < stopCode) [[likely]]
        continue;
      prefix_ = prefix;
      lastCode_ = lastCode;
      emitted_ = emitted;
      if (ReachedStopCode()) {
        if (next == end) {
          noString_ = true;  // prefix keeps the pixel just written, as the writer's stream has it
          return;
        }
        prefix_ = *next++;
      }
      prefix = prefix_;
      lastCode = lastCode_;
      stopCode = stopCode_;
      emitted = emitted_;
    }
    prefix_ = prefix;
    lastCode_ = lastCode;
    emitted_ = emitted;
  }

  // A row: runs of one pixel value long enough to contain kRunBlock equal pixels at a multiple
  // of kRunBlock from where the search starts go through EncodeRun, the rest through Encode.
  void EncodeRow(std::span<const uint8_t> row) {
    const uint8_t* from = row.data();
    const uint8_t* const end = from + row.size();
    for (const uint8_t* at = from; end - at >= kRunBlock; at += kRunBlock) {
      if (!Uniform(at)) continue;
      const uint8_t pixel = *at;
      const uint8_t* start = at;
      while (start > from && start[-1] == pixel) --start;
      const uint8_t* const stop = RunEnd(at + kRunBlock, end, pixel);
      Encode({from, start});
      EncodeRun(pixel, start, static_cast<size_t>(stop - start));
      from = stop;
      at = stop - kRunBlock;  // the loop steps to `stop`
    }
    Encode({from, end});
  }

  // With no pixel at all this writes code 0; decoders stop at the picture's end before it.
  void Finish() {
    *emitted_++ = static_cast<uint16_t>(prefix_);
    *emitted_++ = static_cast<uint16_t>(clearCode_ + 1);
    PutEmitted();
    out_.Finish();
    ClearTable();
  }

  // Stops without writing the rest: the table is left as it was found.
  void Abandon() { ClearTable(); }

 private:
  // Shorter runs are encoded faster pixel by pixel than by looking up their chain.
  static constexpr ptrdiff_t kRunBlock = 32;
  static constexpr uint32_t kClearAhead = 15;

  // Whether the kRunBlock pixels at `at` are all the same.
  static bool Uniform(const uint8_t* at) {
    const uint64_t spread = at[0] * 0x0101010101010101u;
    uint64_t differ = 0;
    for (ptrdiff_t i = 0; i < kRunBlock; i += 8) {
      uint64_t word;
      std::memcpy(&word, at + i, 8);
      differ |= word ^ spread;
    }
    return differ == 0;
  }

  // The first pixel from `at` on that is not `pixel`, or `end`; eight at a time, as runs in
  // pictures with a background go on for hundreds.
  static const uint8_t* RunEnd(const uint8_t* at, const uint8_t* end, uint8_t pixel) {
    const uint64_t spread = pixel * 0x0101010101010101u;
    for (; end - at >= 8; at += 8) {
      uint64_t word;
      std::memcpy(&word, at, 8);
      if (const uint64_t differ = word ^ spread; differ != 0) {
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                   : std::countl_zero(differ);
        return at + bit / 8;
      }
    }
    while (at < end && *at == pixel) ++at;
    return at;
  }

  // `count` pixels of one value, `pixels` pointing at them. The strings of a run are the value
  // repeated: once the current string is the value alone, the codes of its repetitions, kept in
  // runCodes_ as the table gains them, say how far the string goes on without a load per pixel.
  // The codes come out as Encode would emit them.
  void EncodeRun(uint8_t pixel, const uint8_t* pixels, size_t count) {
    // Until the current string is the pixel alone (it starts afresh after the next miss).
    size_t i = 0;
    for (; i < count && (noString_ || prefix_ != pixel); ++i) Encode({pixels + i, 1});
    std::vector<uint16_t>& chain = runCodes_[pixel];  // chain[k]: the value k + 2 times
    const auto extend = [&](uint32_t code) {
      if (chain.empty()) runPixels_.push_back(pixel);  // for ClearTable
      chain.push_back(static_cast<uint16_t>(code));
    };
    size_t length = 1;  // the current string is the value `length` times
    uint16_t* const row = pixelRows_[pixel];
    for (size_t left = count - i; left > 0;) {
      const size_t known = chain.size() + 1;
      const size_t take = std::min(left, known - length);
      length += take;
      left -= take;
      const uint32_t code = length == 1 ? pixel : chain[length - 2];
      prefix_ = code;
      if (left == 0) break;
      uint16_t* const entry = row + code;
      if (*entry >= clearCode_) {  // the table has a longer one than the chain so far
        extend(*entry);
        continue;
      }
      // The next pixel ends the string: its code goes out and the longer one is added.
      *emitted_++ = static_cast<uint16_t>(code);
      added_[lastCode_] = entry;
      *entry = static_cast<uint16_t>(++lastCode_);
      extend(lastCode_);
      prefix_ = pixel;
      length = 1;
      --left;
      if (lastCode_ < stopCode_) continue;
      if (ReachedStopCode()) {  // the chain went with the table; the next pixel starts anew
        if (left == 0) {
          noString_ = true;
          return;
        }
        --left;
      }
    }
  }

  // Code lastCode_ was just assigned and is the code limit or 4094: the codes so far go out at
  // the old size, then the size grows or the encoder starts over. True when it started over.
  [[gnu::noinline]] bool ReachedStopCode() {
    bool restarted = false;
    if (lastCode_ == codeLimit_) {
      PutEmitted();
      ++codeSize_;
      codeLimit_ <<= 1;
    } else {
      // The pending pixel goes out as a code of its own, then the clear code.
      *emitted_++ = static_cast<uint16_t>(prefix_);
      *emitted_++ = static_cast<uint16_t>(clearCode_);
      PutEmitted();
      ClearTable();
      lastCode_ = clearCode_ + 1;
      codeSize_ = initialSize_;
      codeLimit_ = 1u << initialSize_;
      restarted = true;
    }
    stopCode_ = codeLimit_ == kCodeCount ? kLastCode : codeLimit_;
    return restarted;
  }

  void PutEmitted() {
    out_.Put({codes_.data(), emitted_}, codeSize_);
    emitted_ = codes_.data();
  }

  // Absent strings read as their last pixel again. The entries lie all over the table and
  // many have left the inner caches since their strings were added: each is asked for some
  // stores ahead, so that its line is on its way when the store comes.
  void ClearTable() {
    uint16_t* const table = table_.Row(0);
    for (uint32_t code = clearCode_ + 2; code <= lastCode_; ++code) {
      uint16_t* const entry = added_[code - 1];
      __builtin_prefetch(added_[std::min(code + kClearAhead, lastCode_) - 1], 1);
      *entry = static_cast<uint16_t>(static_cast<size_t>(entry - table) / TStringTable::kRowStride);
    }
    for (const uint8_t pixel : runPixels_) runCodes_[pixel].clear();
    runPixels_.clear();
  }

  TStringTable& table_;
  TCodeWriter& out_;
  const uint32_t clearCode_;
  const int initialSize_;
  uint32_t lastCode_;
  int codeSize_;
  uint32_t codeLimit_;
  // The next code at which the loop must stop: a wider code, or the start over at 4094.
  uint32_t stopCode_;
  uint32_t prefix_ = 0;
  bool noString_ = true;  // the next pixel starts a new string
  // Codes emitted since the code size last changed: at most 2048 strings are added at one size.
  std::array<uint16_t, kCodeCount> codes_;
  uint16_t* emitted_ = codes_.data();
  // added_[c - 1] is the table entry of the string with code c.
  std::array<uint16_t*, kCodeCount> added_;
  // The table row of each pixel value. Loading the row rather than computing it keeps the
  // compiler from folding the row offset into arithmetic on the loaded prefix, which would put
  // one more step on the path from one pixel's load to the next.
  std::array<uint16_t*, 256> pixelRows_;
  // The codes of a pixel value repeated 2, 3, ... times, as far as EncodeRun has found them in
  // the table since it was last cleared, and the values that have such codes.
  std::array<std::vector<uint16_t>, 256> runCodes_;
  std::vector<uint8_t> runPixels_;
};

// Asks for the row after `row` on the guess that it lies as far from `row` as `row` from the
// one before (`lastRow`, 0 for none), as a bitmap's rows do: the encoder's loads wait for the
// table, so the hardware's own prefetching, which follows a row's bytes but not the step back to
// the row above in a bottom-up bitmap, leaves the first loads of each row waiting for memory. A
// wrong guess costs nothing, as a prefetch never faults.
void PrefetchNextRow(std::span<const uint8_t> row, uintptr_t& lastRow) {
  const auto at = reinterpret_cast<uintptr_t>(row.data());
  if (lastRow != 0 && at != lastRow) {
    const uintptr_t next = at + (at - lastRow);
    for (size_t offset = 0; offset < row.size(); offset += kCacheLine)
      __builtin_prefetch(reinterpret_cast<const void*>(next + offset));
  }
  lastRow = at;
}

}  // namespace

void EncodeLzw(TRowSource& rows, int pixelBits, TStream& destination) {
  // GIF needs a minimum code size of at least 2, so 1-bit pictures use 3-bit codes from the start.
  const int minimumSize = std::max(pixelBits, gif_format::kMinCodeSize);
  destination.WriteByte(static_cast<uint8_t>(minimumSize));
  rows.Started();
  TStringTable table(pixelBits);
  TCodeWriter out(destination);
  TLzwEncoder encoder(table, out, minimumSize);
  uintptr_t lastRow = 0;
  for (int32_t y = 0; y < rows.RowCount(); ++y) {
    const std::span<const uint8_t> row = rows.Row(y);
    PrefetchNextRow(row, lastRow);
    encoder.EncodeRow(row);
    rows.RowEncoded(y);
    if (rows.Abandoned()) {
      encoder.Abandon();
      table.Return();
      return;
    }
  }
  encoder.Finish();
  table.Return();
}
