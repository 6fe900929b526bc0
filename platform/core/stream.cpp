/*
 * Implements the byte streams. TStream builds exact reads and writes, little-endian integers,
 * sizing and copying on top of a subclass's Read, Write and Seek. TMemoryStream holds its bytes
 * either as a view of outside memory or as an owned vector. Write, SetSize and Reserve first call
 * Own, which copies a viewed buffer into the vector, so writes never go to viewed memory. Vector
 * allocation failures surface as EOutOfMemory, and file failures as EStreamError carrying the
 * system's reason.
 */
#include "platform/core/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/core/error.h"

// Formatting takes two passes: the first measures and the second writes. va_copy is needed because
// the first pass consumes the argument list.
std::string FormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The size + 1 lets vsnprintf place its terminator where std::string keeps its own. A negative
  // length from an encoding error yields an empty string.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

int64_t TStream::Size() {
  // Saves the position, seeks to the end and restores it, so the result is the end offset and the
  // position is unchanged.
  const int64_t here = Seek(0, TSeekOrigin::soCurrent);
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
  // A short read raises; a count of zero never calls Read.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(toolkit_messages::kStreamRead);
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw EWriteError(toolkit_messages::kStreamWrite);
}

uint8_t TStream::ReadByte() {
  uint8_t value;
  ReadBuffer(&value, 1);
  return value;
}

uint16_t TStream::ReadUInt16LE() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  // Little-endian: the bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t TStream::ReadUInt32LE() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void TStream::WriteUInt16LE(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  WriteBuffer(b, 2);
}

void TStream::WriteUInt32LE(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  WriteBuffer(b, 4);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of zero means the whole source from its start, and the source is rewound first.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Copies in 64 KiB chunks: 150000 bytes go as 65536, 65536 and 18928.
  uint8_t chunk[64 * 1024];
  int64_t left = count;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, sizeof chunk));
    source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    left -= static_cast<int64_t>(n);
  }
  return count;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  const std::span<const uint8_t> bytes = Bytes();
  // Reading from at or past the end returns 0 rather than raising.
  if (position_ >= bytes.size()) return 0;
  const size_t n = std::min(count, bytes.size() - position_);
  std::memcpy(buffer, bytes.data() + position_, n);
  position_ += n;
  return n;
}

std::vector<uint8_t>& TMemoryStream::Own() {
  // Copy-on-write: an owned stream returns its vector at once. A viewing one copies the view, then
  // ends it.
  if (!viewing_) return data_;
  try {
    data_.assign(view_.begin(), view_.end());
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(toolkit_messages::kMemoryStreamExpand);
  } catch (const std::length_error&) {
    throw EOutOfMemory(toolkit_messages::kMemoryStreamExpand);
  }
  EndView();
  return data_;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  Own();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const size_t end = position_ + count;
  if (end <= data_.size()) {
    std::memcpy(data_.data() + position_, bytes, count);
  } else {
    // Bytes beyond the end are appended, not zero-filled first and then overwritten.
    if (position_ > data_.size()) SetSize(static_cast<int64_t>(position_));
    // Grown geometrically, as by SetSize; the insert below then allocates nothing.
    if (end > data_.capacity())
      Reserve(static_cast<int64_t>(std::max(end, data_.capacity() * 3 / 2)));
    // With size 10, position 8 and count 5, the 2 bytes inside are overwritten, 3 are appended,
    // and the position becomes 13.
    const size_t inside = data_.size() - position_;
    std::memcpy(data_.data() + position_, bytes, inside);
    data_.insert(data_.end(), bytes + inside, bytes + count);
  }
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = static_cast<int64_t>(position_);
  if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(Bytes().size());
  // A negative result clamps to 0; a position past the end is allowed, and a later Write fills the
  // gap.
  position_ = static_cast<size_t>(std::max<int64_t>(0, base + offset));
  return static_cast<int64_t>(position_);
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EOutOfMemory(toolkit_messages::kMemoryStreamExpand);
  Own();
  try {
    if (static_cast<uint64_t>(size) > data_.size()) {
      // Grow geometrically so that many small writes stay linear in total.
      if (static_cast<uint64_t>(size) > data_.capacity())
        data_.reserve(std::max<size_t>(static_cast<size_t>(size), data_.capacity() * 3 / 2));
    }
    // Shrinking keeps the capacity; the position is then clamped so it never lies past the new
    // end.
    data_.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(toolkit_messages::kMemoryStreamExpand);
  } catch (const std::length_error&) {
    throw EOutOfMemory(toolkit_messages::kMemoryStreamExpand);
  }
  position_ = std::min(position_, data_.size());
}

void TMemoryStream::Reserve(int64_t size) {
  if (size < 0) throw EOutOfMemory(toolkit_messages::kMemoryStreamExpand);
  Own();
  try {
    data_.reserve(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(toolkit_messages::kMemoryStreamExpand);
  } catch (const std::length_error&) {
    throw EOutOfMemory(toolkit_messages::kMemoryStreamExpand);
  }
}

void TMemoryStream::LoadFromStream(TStream& source) {
  EndView();
  // The source is read from its start whatever its position; an empty source reads nothing,
  // because ReadBuffer skips a zero count.
  source.SetPosition(0);
  const int64_t size = source.Size();
  SetSize(size);
  position_ = 0;
  source.ReadBuffer(data_.data(), data_.size());
}

namespace {

// "Cannot open file "PATH": REASON", the reason being the system's words for `error`.
std::string FileError(const char* what, const std::string& path, int error) {
  return FormatMessage("%s \"%s\": %s", what, path.c_str(),
                       std::generic_category().message(error).c_str());
}

}  // namespace

void TMemoryStream::LoadFromFile(const std::string& path) {
  std::error_code status;
  // A folder opens on some systems and then reads as nothing: say what it is.
  if (std::filesystem::is_directory(path, status))
    throw EStreamError(FileError("Cannot open file", path, EISDIR));
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EStreamError(FileError("Cannot open file", path, errno));
  // The whole file is read before EndView, so an open failure leaves the old contents in place.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  EndView();
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw EStreamError(FileError("Cannot create file", path, errno));
  const std::span<const uint8_t> bytes = Bytes();
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed write leaves the file stream in a failed state, which is reported as a write error.
  if (!file) throw EWriteError(toolkit_messages::kStreamWrite);
}
