/*
 * Implements the run-based string list. operator[] finds the run holding an index by binary search
 * over the runs' first strings, then cuts the string out of text_ using that run's fixed length.
 * AddRun appends bytes and records a new run only when the string length changes. append copies
 * another list run by run through AddRun.
 */
#include "gif/string_list.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The run records are 32 bits wide; a GIF stream is at most 2 GB, so only strings added by hand
// can reach the limits.
void RequireRoom(size_t used, size_t more) {
  // Compared by subtraction so that used + more cannot wrap around.
  if (more > UINT32_MAX - used)
    throw std::length_error("TStringList: 4 GB of text or 4 G strings or more");
}

}  // namespace

std::string_view TStringList::operator[](size_t index) const {
  // upper_bound gives the first run starting after index, and the run before it holds the index.
  // Example: runs start at strings 0 and 5 and index is 7, so after is end and run is 1.
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                      [](size_t i, const TRun& run) { return i < run.first; });
  const auto run = static_cast<size_t>(after - runs_.begin()) - 1;
  const size_t length = RunLength(run);
  return std::string_view(text_).substr(runs_[run].offset + (index - runs_[run].first) * length,
                                        length);
}

void TStringList::AddRun(std::string_view bytes, uint32_t count) {
  RequireRoom(text_.size(), bytes.size());
  RequireRoom(count_, count);
  // Example: 510 bytes as 2 strings give length 255.
  const size_t length = bytes.size() / count;
  // A run that continues the last one needs no record, because its length follows from its total
  // bytes and strings.
  if (runs_.empty() || length != lastLength_) {
    runs_.push_back({count_, static_cast<uint32_t>(text_.size())});
    lastLength_ = length;
  }
  text_.append(bytes);
  count_ += count;
}

void TStringList::append(const TStringList& other) {
  if (&other == this) {
    const TStringList copy = other;
    append(copy);
    return;
  }
  RequireRoom(text_.size(), other.text_.size());
  RequireRoom(count_, other.count_);
  reserve(other.text_.size());
  for (size_t run = 0; run < other.runs_.size(); ++run) {
    const size_t begin = other.runs_[run].offset;
    AddRun(std::string_view(other.text_).substr(begin, other.RunEndByte(run) - begin),
           static_cast<uint32_t>(other.RunEndString(run) - other.runs_[run].first));
  }
}
