// Byte streams: the abstract stream and the memory stream the GIF code and the window-definition
// reader work on. Positions and sizes are 64-bit; ReadBuffer/WriteBuffer raise on a short transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Transfers up to count bytes; returns how many were transferred.
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  int64_t Remaining() { return Size() - Position(); }

  // Exactly count bytes or EReadError "Stream read error".
  void ReadBuffer(void* buffer, size_t count);
  // Exactly count bytes or EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, size_t count);
  void WriteBytes(std::span<const uint8_t> bytes) { WriteBuffer(bytes.data(), bytes.size()); }
  uint8_t ReadByte();
  void WriteByte(uint8_t value) { WriteBuffer(&value, 1); }
  uint16_t ReadUInt16LE();
  uint32_t ReadUInt32LE();
  void WriteUInt16LE(uint16_t value);
  void WriteUInt32LE(uint32_t value);
  // Copies count bytes from source (all of it from its start when count is 0); returns the count.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable block of memory. Growing past what can be had raises EOutOfMemory
// "Out of memory while expanding memory stream".
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  // Changes the size; new bytes are zero. The position is kept, clamped to the new size.
  void SetSize(int64_t size);
  // Reserves capacity for size bytes without changing the size.
  void Reserve(int64_t size);
  void Clear() {
    data_.clear();
    position_ = 0;
  }

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  std::span<const uint8_t> Bytes() const { return data_; }
  std::span<uint8_t> MutableBytes() { return data_; }
  std::vector<uint8_t>& Storage() { return data_; }
  // The bytes from the current position to the end.
  std::span<const uint8_t> Unread() const {
    return std::span<const uint8_t>(data_).subspan((std::min)(position_, data_.size()));
  }

  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& destination) { destination.WriteBuffer(data_.data(), data_.size()); }
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

 private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
};
