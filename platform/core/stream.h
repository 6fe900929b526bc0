// Byte streams: the abstract stream and the memory stream the GIF code and the window-definition
// reader work on. Positions and sizes are 64-bit; ReadBuffer/WriteBuffer raise on a short transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Tells the system that the memory behind `bytes`, which a reader is done with, need not stay
// resident: a mapped file's pages, read again from the file when touched later. A hint only.
using TReleaseBytes = void (*)(std::span<const uint8_t> bytes);

// Bytes a memory stream views without owning them. With a keeper, the stream holds the keeper
// (and so the bytes) for as long as it views them, and hands it to the views cut from it; without
// one, whoever made the view keeps the bytes alive and unchanged for the stream's whole life.
// Release, when given, may be called on parts of the bytes that readers are done with.
struct TByteView {
  TByteView() = default;
  explicit TByteView(std::span<const uint8_t> bytes, std::shared_ptr<const void> keeper = nullptr,
                     TReleaseBytes release = nullptr)
      : Bytes(bytes), Keeper(std::move(keeper)), Release(release) {}
  std::span<const uint8_t> Bytes;
  std::shared_ptr<const void> Keeper;
  TReleaseBytes Release = nullptr;
};

// A stream over a growable block of memory, or a read-only view of bytes it does not own (a
// mapped file, a caller's buffer). A view is copied into a block of its own the first time it is
// changed or its block is asked for writing (Write, SetSize, Reserve, Memory(), MutableBytes(),
// Storage(), the loads); reading and seeking never copy. Growing past what can be had raises
// EOutOfMemory "Out of memory while expanding memory stream".
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
  explicit TMemoryStream(TByteView view)
      : view_(view.Bytes),
        keeper_(std::move(view.Keeper)),
        release_(view.Release),
        viewing_(true) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(Bytes().size()); }

  // Changes the size; new bytes are zero. The position is kept, clamped to the new size.
  void SetSize(int64_t size);
  // Reserves capacity for size bytes without changing the size.
  void Reserve(int64_t size);
  void Clear() {
    EndView();
    data_.clear();
    position_ = 0;
  }

  // True while the stream views bytes it does not own.
  bool IsView() const { return viewing_; }
  // What keeps a view's bytes alive: null for a stream that owns its bytes, and for a view whose
  // maker keeps them.
  const std::shared_ptr<const void>& Keeper() const { return keeper_; }
  // A view's release hint (TByteView::Release), or null.
  TReleaseBytes ReleaseHint() const { return release_; }

  uint8_t* Memory() { return Own().data(); }
  const uint8_t* Memory() const { return Bytes().data(); }
  std::span<const uint8_t> Bytes() const {
    return viewing_ ? view_ : std::span<const uint8_t>(data_);
  }
  std::span<uint8_t> MutableBytes() { return Own(); }
  std::vector<uint8_t>& Storage() { return Own(); }
  // The bytes from the current position to the end.
  std::span<const uint8_t> Unread() const {
    const std::span<const uint8_t> bytes = Bytes();
    return bytes.subspan((std::min)(position_, bytes.size()));
  }

  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& destination) {
    const std::span<const uint8_t> bytes = Bytes();
    destination.WriteBuffer(bytes.data(), bytes.size());
  }
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

 private:
  // The owned block, a view's bytes copied into it first.
  std::vector<uint8_t>& Own();
  void EndView() {
    viewing_ = false;
    view_ = {};
    keeper_.reset();
    release_ = nullptr;
  }

  std::vector<uint8_t> data_;
  std::span<const uint8_t> view_;
  std::shared_ptr<const void> keeper_;
  TReleaseBytes release_ = nullptr;
  bool viewing_ = false;
  size_t position_ = 0;
};
