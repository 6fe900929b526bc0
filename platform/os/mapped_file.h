// A file's bytes mapped read-only into the address space: the system pages them in as they are
// read and may drop them again, so a file of any size the address space can take is read without
// holding a copy of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

class TMappedFile {
 public:
  // The most bytes a mapping can have in this build.
  static constexpr uint64_t kMaxBytes = PTRDIFF_MAX;

  // Maps the regular file at `path`; an empty file maps as no bytes. Raises std::system_error
  // with the system's reason when the file cannot be opened or mapped, and with
  // std::errc::file_too_large when it holds more than `maxBytes` bytes.
  static std::shared_ptr<const TMappedFile> Open(const std::filesystem::path& path,
                                                 uint64_t maxBytes = kMaxBytes);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  // Valid while this object lives. Bytes another program changes while the file is mapped show
  // through; a file cut short meanwhile makes reading the lost pages fail as the system decides.
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

  // Lets the system drop the whole pages within `bytes`, part of a mapping, from memory; they
  // are read from the file again when touched. A TReleaseBytes for views of a mapping.
  static void Release(std::span<const uint8_t> bytes);

 private:
  TMappedFile() = default;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
