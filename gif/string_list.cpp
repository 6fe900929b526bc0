#include "gif/string_list.h"

#include "platform/core/error.h"

namespace {

// The end offsets are 32 bits wide; a GIF stream is at most 2 GB, so only strings added by hand
// can reach the limit.
void RequireRoom(size_t used, size_t more) {
  if (more > UINT32_MAX - used)
    throw EOutOfMemory("Out of memory: a string list holds less than 4 GB of text");
}

}  // namespace

void TStringList::push_back(std::string_view line) {
  RequireRoom(text_.size(), line.size());
  text_.append(line);
  ends_.push_back(static_cast<uint32_t>(text_.size()));
}

void TStringList::append(const TStringList& other) {
  if (&other == this) {
    const TStringList copy = other;
    append(copy);
    return;
  }
  RequireRoom(text_.size(), other.text_.size());
  const auto offset = static_cast<uint32_t>(text_.size());
  text_.append(other.text_);
  ends_.reserve(ends_.size() + other.ends_.size());
  for (const uint32_t end : other.ends_) ends_.push_back(offset + end);
}
