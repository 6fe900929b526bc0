#include "gif/lzw_choices.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "gif/gif_format.h"
#include "gif/thread_scratch.h"

namespace {

using gif_format::kCodeCount;
// As in the plain encoder: the stream starts over once this code has been assigned, so codes
// never need more than 12 bits and the table never fills.
constexpr uint32_t kLastCode = 4094;
constexpr int kMaxBranches = 64;

// The strings' children: entry [pixel][code] is the code of string `code` followed by `pixel`,
// 0 when the table has no such string (no string's code is 0: codes of longer strings come after
// the clear and end codes). 4096 codes for each of 256 pixel values take 2 MiB, left untouched
// by calloc until used; each thread keeps one and the encoding takes out what it added.
struct TChildren {
  static constexpr int kPixelShift = gif_format::kMaxCodeBits;
  struct TFree {
    void operator()(uint16_t* entries) const { std::free(entries); }
  };
  TChildren() : entries(static_cast<uint16_t*>(std::calloc(size_t{256} << kPixelShift, 2))) {
    if (!entries) throw std::bad_alloc();
  }
  uint16_t& At(uint32_t pixel, uint32_t code) {
    return entries[(size_t{pixel} << kPixelShift) + code];
  }
  std::unique_ptr<uint16_t[], TFree> entries;
  // runs[v][j]: the code of v repeated j + 2 times, for the values in `runValues`.
  std::array<std::vector<uint16_t>, 256> runs;
  std::vector<uint8_t> runValues;
};

// Packs codes least significant bit first into data sub-blocks of 255 bytes; only the last may
// be shorter, then comes the zero-length terminator.
class TBlockWriter {
 public:
  explicit TBlockWriter(TStream& destination) : destination_(destination) {}

  void Put(uint32_t code, int size) {
    pending_ |= code << pendingBits_;
    pendingBits_ += size;  // at most 7 + 12 bits
    for (; pendingBits_ >= 8; pendingBits_ -= 8, pending_ >>= 8)
      Byte(static_cast<uint8_t>(pending_));
  }

  void Finish() {
    if (pendingBits_ > 0) Byte(static_cast<uint8_t>(pending_));
    if (filled_ > 0) {
      block_[0] = static_cast<uint8_t>(filled_);
      destination_.WriteBuffer(block_.data(), filled_ + 1);
    }
    destination_.WriteByte(gif_format::kBlockTerminator);
  }

  // The data's bytes so far, with the length bytes of its sub-blocks and any partial byte.
  size_t Bytes() const { return written_ + (filled_ > 0 ? filled_ + 1 : 0) + (pendingBits_ > 0); }

 private:
  static constexpr size_t kBlockBytes = gif_format::kMaxSubBlockBytes;

  void Byte(uint8_t byte) {
    block_[++filled_] = byte;
    if (filled_ < kBlockBytes) return;
    block_[0] = static_cast<uint8_t>(kBlockBytes);
    destination_.WriteBuffer(block_.data(), kBlockBytes + 1);
    written_ += kBlockBytes + 1;
    filled_ = 0;
  }

  TStream& destination_;
  uint32_t pending_ = 0;  // bits not yet in whole bytes, lowest first
  int pendingBits_ = 0;
  size_t filled_ = 0;
  size_t written_ = 1;  // the minimum code size byte before the sub-blocks
  std::array<uint8_t, kBlockBytes + 1> block_{};  // the length byte, then the data
};

// A string found in the table: its code, the position of the pixel after it and the index its
// first pixel takes.
struct TMatch {
  uint32_t Code = 0;
  size_t End = 0;
  uint32_t First = 0;
};

class TChoosingEncoder {
 public:
  TChoosingEncoder(const TLzwChoices& pixels, int minimumSize, int branches, TChildren& children,
                   TBlockWriter& out)
      : indices_(pixels.Indices.data()),
        alternatives_(pixels.Alternatives.data()),
        count_(pixels.Indices.size()),
        branches_(std::clamp(branches, 0, kMaxBranches)),
        children_(children),
        out_(out),
        clearCode_(1u << minimumSize),
        initialSize_(minimumSize + 1) {
    for (uint32_t value = 0; value < clearCode_; ++value) {
      runLength_[value] = 1;
      runValue_[value] = static_cast<uint8_t>(value);
    }
    Restart();
  }
  TChoosingEncoder(const TChoosingEncoder&) = delete;
  TChoosingEncoder& operator=(const TChoosingEncoder&) = delete;
  ~TChoosingEncoder() { ClearTable(); }

  // Encodes every pixel; false when `watch` stopped it.
  bool Run(TLzwRowWatch* watch, size_t width) {
    out_.Put(clearCode_, codeSize_);
    if (count_ == 0) {  // no pixel: code 0, which decoders stop before, as the plain encoder
      out_.Put(0, codeSize_);
      return Finish();
    }
    TMatch current = Best(0);
    size_t rowEnd = width;
    int32_t row = 0;
    for (;;) {
      out_.Put(current.Code, codeSize_);
      for (; current.End >= rowEnd && rowEnd <= count_; rowEnd += width, ++row)
        if (watch && watch->RowDone(row, out_.Bytes())) return false;
      if (current.End == count_) return Finish();
      TMatch next = Best(current.End);
      const bool restart = Assign(current.Code, next.First);
      // The string just added is the current one and a pixel more: a match that starts as the
      // current one did may now go on through it (a run of one index grows so).
      if (next.First == current.First) {
        next = Longest(next.First, current.End + 1);
        next.First = current.First;
      }
      if (restart) {
        // Code 4094 was assigned: the next string goes out, then the table starts over.
        out_.Put(next.Code, codeSize_);
        out_.Put(clearCode_, codeSize_);
        ClearTable();
        Restart();
        for (; next.End >= rowEnd && rowEnd <= count_; rowEnd += width, ++row)
          if (watch && watch->RowDone(row, out_.Bytes())) return false;
        if (next.End == count_) return Finish();
        current = Best(next.End);
        continue;
      }
      current = next;
    }
  }

 private:
  bool Finish() {
    out_.Put(clearCode_ + 1, codeSize_);
    out_.Finish();
    return true;
  }

  // The longer of the strings starting with either index of the pixel at `start`.
  TMatch Best(size_t start) {
    const uint32_t first = indices_[start], other = alternatives_[start];
    TMatch best = Longest(first, start + 1);
    best.First = first;
    if (other != first) {
      TMatch second = Longest(other, start + 1);
      second.First = other;
      if (second.End > best.End) best = second;
    }
    return best;
  }

  // The longest string in the table starting with the string `code` whose next pixel is at
  // `at`, each pixel taking either of its indices. The search follows each pixel's first index
  // where both continue and keeps up to branches_ of the others to try after; one whose longest
  // string in the table cannot end beyond the best found is not tried.
  TMatch Longest(uint32_t code, size_t at) {
    // Locals, so that the stores to the waiting branches do not make the compiler load them
    // again for every pixel.
    const uint8_t* const firsts = indices_;
    const uint8_t* const others = alternatives_;
    const uint16_t* const children = children_.entries.get();
    const size_t count = count_;
    TMatch* const waiting = waiting_.data();
    AlongRun(code, at);
    TMatch best{code, at, 0};
    int waitingCount = 0, branchesLeft = branches_;
    for (;;) {
      while (at < count) {
        const uint32_t first = firsts[at], other = others[at];
        uint32_t child = children[first << TChildren::kPixelShift | code];
        if (other != first) {
          const uint32_t otherChild = children[other << TChildren::kPixelShift | code];
          if (child == 0) {
            child = otherChild;
          } else if (otherChild != 0 && branchesLeft > 0 && at + 1 + Reach(otherChild) > best.End) {
            --branchesLeft;
            waiting[waitingCount++] = {otherChild, at + 1, 0};
          }
        }
        if (child == 0) break;
        code = child;
        ++at;
      }
      if (at > best.End) best = {code, at, 0};
      // The next branch whose strings may end beyond the best.
      do {
        if (waitingCount == 0) return best;
        const TMatch& resume = waiting[--waitingCount];
        code = resume.Code;
        at = resume.End;
      } while (at + Reach(code) <= best.End);
    }
  }

  // Where the string `code` is one value repeated and the pixels from `at` on repeat it without
  // a choice, the longest such string in the table, without a load for each pixel: `code` and
  // `at` move to its end.
  void AlongRun(uint32_t& code, size_t& at) {
    const uint32_t length = runLength_[code];
    if (length == 0 || at >= count_) return;
    const uint8_t value = runValue_[code];
    if (indices_[at] != value || alternatives_[at] != value) return;
    if (at < aheadFrom_ || at >= aheadEnd_ || aheadValue_ != value) {
      aheadFrom_ = at;
      aheadValue_ = value;
      aheadEnd_ = RunEnd(at, value);
    }
    const std::vector<uint16_t>& run = children_.runs[value];
    const size_t target = std::min(length + (aheadEnd_ - at), run.size() + 1);
    if (target <= length) return;
    code = run[target - 2];
    at += target - length;
  }

  // The end of the pixels from `at` on that take `value` without a choice; 8 at a time.
  size_t RunEnd(size_t at, uint8_t value) const {
    const uint64_t spread = value * 0x0101010101010101u;
    const auto repeats = [spread](const uint8_t* from) {
      uint64_t eight;
      std::memcpy(&eight, from, sizeof eight);
      return eight == spread;
    };
    while (at + 8 <= count_ && repeats(indices_ + at) && repeats(alternatives_ + at)) at += 8;
    while (at < count_ && indices_[at] == value && alternatives_[at] == value) ++at;
    return at;
  }

  // How many pixels beyond the string `code` its longest extension in the table goes. A string
  // of one value repeated reaches at least the longest such string, which reach_ need not hold:
  // the strings of a run of one value then add no climb through their prefixes.
  uint32_t Reach(uint32_t code) const {
    const uint32_t length = runLength_[code];
    const uint32_t along =
        length == 0 ? 0
                    : static_cast<uint32_t>(children_.runs[runValue_[code]].size()) + 1 - length;
    return std::max<uint32_t>(reach_[code], along);
  }

  // Assigns the next code to string `code` followed by `pixel`, as the decoder does when it
  // reads the next code. True when that was code 4094.
  bool Assign(uint32_t code, uint32_t pixel) {
    ++lastCode_;
    uint16_t& entry = children_.At(pixel, code);
    // A string already in the table (a search that stopped short) keeps its first code; the
    // decoder's copy is never used.
    if (entry == 0) {
      entry = static_cast<uint16_t>(lastCode_);
      added_[addedCount_++] = &entry;
      Insert(code, pixel);
    }
    if (lastCode_ == kLastCode) return true;
    if (lastCode_ == codeLimit_) {
      ++codeSize_;
      codeLimit_ <<= 1;
    }
    return false;
  }

  // Notes the new string lastCode_, `code` followed by `pixel`: its run and reach.
  void Insert(uint32_t code, uint32_t pixel) {
    parent_[lastCode_] = static_cast<uint16_t>(code);
    reach_[lastCode_] = 0;
    const bool repeats = runLength_[code] != 0 && runValue_[code] == pixel;
    runLength_[lastCode_] = repeats ? static_cast<uint16_t>(runLength_[code] + 1) : 0;
    runValue_[lastCode_] = static_cast<uint8_t>(pixel);
    if (repeats) {  // it reaches beyond its prefixes, as Reach finds
      std::vector<uint16_t>& run = children_.runs[pixel];
      if (run.empty()) children_.runValues.push_back(static_cast<uint8_t>(pixel));
      run.push_back(static_cast<uint16_t>(lastCode_));
      return;
    }
    // The strings it extends reach one pixel further each, up to one that reaches as far.
    uint32_t ancestor = code;
    for (uint16_t further = 1; Reach(ancestor) < further; ++further) {
      reach_[ancestor] = further;
      if (ancestor < clearCode_) break;
      ancestor = parent_[ancestor];
    }
  }

  void Restart() {
    lastCode_ = clearCode_ + 1;
    codeSize_ = initialSize_;
    codeLimit_ = 1u << initialSize_;
  }

  void ClearTable() {
    for (size_t i = 0; i < addedCount_; ++i) *added_[i] = 0;
    addedCount_ = 0;
    for (const uint8_t value : children_.runValues) children_.runs[value].clear();
    children_.runValues.clear();
    std::fill_n(reach_.begin(), clearCode_, uint16_t{0});
  }

  const uint8_t* const indices_;
  const uint8_t* const alternatives_;
  const size_t count_;
  const int branches_;
  TChildren& children_;
  TBlockWriter& out_;
  const uint32_t clearCode_;
  const int initialSize_;
  uint32_t lastCode_ = 0;  // the last code assigned
  int codeSize_ = 0;
  uint32_t codeLimit_ = 0;  // codes grow wider once this one is assigned
  std::array<uint16_t*, kCodeCount> added_{};
  std::array<TMatch, kMaxBranches> waiting_;  // Longest's branches to try
  // Each string's prefix, and how many pixels beyond it its longest extension in the table goes.
  std::array<uint16_t, kCodeCount> parent_{};
  std::array<uint16_t, kCodeCount> reach_{};
  size_t addedCount_ = 0;
  // Strings of one value repeated: how many times (0: another string), and the value.
  std::array<uint16_t, kCodeCount> runLength_{};
  std::array<uint8_t, kCodeCount> runValue_{};
  // The last run of pixels that repeat one value without a choice: [aheadFrom_, aheadEnd_).
  size_t aheadFrom_ = 0, aheadEnd_ = 0;
  uint8_t aheadValue_ = 0;
};

}  // namespace

bool EncodeLzwChoosing(const TLzwChoices& pixels, int pixelBits, TStream& destination,
                       TLzwRowWatch* watch, int branches) {
  const int minimumSize = std::max(pixelBits, gif_format::kMinCodeSize);
  destination.WriteByte(static_cast<uint8_t>(minimumSize));
  TThreadScratch<TChildren> children;
  TBlockWriter out(destination);
  bool finished = false;
  {
    TChoosingEncoder encoder(pixels, minimumSize, branches, *children, out);
    finished = encoder.Run(watch, static_cast<size_t>(std::max(pixels.Width, 1)));
  }
  children.Keep();
  return finished;
}
