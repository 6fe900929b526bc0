/*
 * Maps a regular file read-only with POSIX calls. Open checks the descriptor's file type and size
 * before mmap; the descriptor closes when Open returns, while the mapping lives until the
 * destructor unmaps it. Release rounds a span inward to whole pages and lets the system drop them.
 */
#include "platform/os/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// Errno values become std::system_error in the generic category, so callers can compare the code
// with std::errc values.
[[noreturn]] void RaiseSystemError(int error) {
  throw std::system_error(error, std::generic_category());
}

// Closes the descriptor on every exit: the mapping stays valid once it is closed.
struct TDescriptor {
  int fd;
  ~TDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::shared_ptr<const TMappedFile> TMappedFile::Open(const std::filesystem::path& path,
                                                     uint64_t maxBytes) {
  const TDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) RaiseSystemError(errno);
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) RaiseSystemError(errno);
  // Tested before S_ISREG so that a directory reports EISDIR rather than the ENODEV given to pipes
  // and devices.
  if (S_ISDIR(status.st_mode)) RaiseSystemError(EISDIR);
  if (!S_ISREG(status.st_mode)) RaiseSystemError(ENODEV);  // pipes and devices are not mapped
  const auto size = static_cast<uint64_t>(status.st_size);
  // The kMaxBytes test still applies when the caller passes a larger maxBytes, so the casts to
  // size_t below cannot overflow.
  if (size > maxBytes || size > kMaxBytes) RaiseSystemError(EFBIG);
  std::shared_ptr<TMappedFile> mapped(new TMappedFile());
  // No mmap for an empty file: data_ stays null and Bytes() is an empty span.
  if (size == 0) return mapped;
  void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (data == MAP_FAILED) RaiseSystemError(errno);
  mapped->data_ = static_cast<const uint8_t*>(data);
  mapped->size_ = static_cast<size_t>(size);
  // Read front to back: the system reads ahead further and drops pages behind sooner.
  ::madvise(data, mapped->size_, MADV_SEQUENTIAL);
  return mapped;
}

void TMappedFile::Release(std::span<const uint8_t> bytes) {
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Start rounds up and end rounds down, so partial edge pages, which may hold bytes outside the
  // span, are kept. With 4096-byte pages, data at 0x1010 and size 0x2000, start is 0x2000 and end
  // is 0x3000, so one page is dropped.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size()) & ~(page - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

TMappedFile::~TMappedFile() {
  // A null data_ means an empty file that was never mapped.
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
}
