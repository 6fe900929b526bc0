// TStringList: the string list of the GIF picture (comment lines, an extension's sub-blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// A list of strings kept back to back in one block of text. The strings are grouped in runs of
// equal length, and only where a run starts is remembered: an extension's data sub-blocks are one
// string each, so a comment written as 100 million sub-blocks of 1 byte (or as sub-blocks of 255
// and a shorter last one) is its text and one or two runs, not a record per sub-block. Every
// string stays in the list as it was added, so writing the sub-blocks back gives the same bytes.
// Strings are read back as views that stay valid until the list changes.
class TStringList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const TStringList* list, size_t index) : list_(list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    std::string_view operator[](difference_type n) const { return (*list_)[index_ + n]; }
    const_iterator& operator++() { return ++index_, *this; }
    const_iterator operator++(int) { return {list_, index_++}; }
    const_iterator& operator--() { return --index_, *this; }
    const_iterator operator--(int) { return {list_, index_--}; }
    const_iterator& operator+=(difference_type n) { return index_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return index_ -= n, *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.index_ <=> b.index_;
    }

   private:
    const TStringList* list_ = nullptr;
    size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  TStringList() = default;
  TStringList(std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) push_back(line);
  }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t index) const;
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }
  // Every string, back to back.
  std::string_view Text() const { return text_; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Room for `bytes` more bytes of text, so that adding them moves nothing.
  void reserve(size_t bytes) { text_.reserve(text_.size() + bytes); }
  // Both raise std::length_error when the list would hold 4 GB of text or 4 G strings.
  void push_back(std::string_view line) {
    // The common case inline: one more string of the last run's length, well within the limits.
    if (line.size() == lastLength_ && !runs_.empty() && count_ < kFastLimit &&
        text_.size() < kFastLimit - line.size()) {
      text_.append(line);
      ++count_;
      return;
    }
    AddRun(line, 1);
  }
  void append(const TStringList& other);
  void clear() {
    text_.clear();
    runs_.clear();
    count_ = 0;
    lastLength_ = 0;
  }

  friend bool operator==(const TStringList& a, const TStringList& b) {
    return a.count_ == b.count_ && a.runs_ == b.runs_ && a.text_ == b.text_;
  }

 private:
  // Where a run starts: its first string and that string's first byte in text_. A run's strings
  // are its bytes divided by its strings long; a new run starts wherever the length changes.
  struct TRun {
    uint32_t first;
    uint32_t offset;
    friend bool operator==(const TRun&, const TRun&) = default;
  };

  // Adds `count` strings of equal length, `bytes` being all of them back to back.
  void AddRun(std::string_view bytes, uint32_t count);
  size_t RunEndString(size_t run) const {
    return run + 1 < runs_.size() ? runs_[run + 1].first : count_;
  }
  size_t RunEndByte(size_t run) const {
    return run + 1 < runs_.size() ? runs_[run + 1].offset : text_.size();
  }
  size_t RunLength(size_t run) const {
    return (RunEndByte(run) - runs_[run].offset) / (RunEndString(run) - runs_[run].first);
  }

  static constexpr size_t kFastLimit = UINT32_MAX;

  std::string text_;
  std::vector<TRun> runs_;
  uint32_t count_ = 0;
  size_t lastLength_ = 0;  // the length of the strings of the last run
};
