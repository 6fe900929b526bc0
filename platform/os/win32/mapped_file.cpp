#include "platform/os/mapped_file.h"

#include <system_error>

#include "platform/os/win32/windows_api.h"

namespace {

[[noreturn]] void RaiseSystemError(DWORD error) {
  throw std::system_error(static_cast<int>(error), std::system_category());
}

// Closes the handle on every exit: the view stays valid once the file and mapping are closed.
struct THandle {
  HANDLE handle;
  ~THandle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

std::shared_ptr<const TMappedFile> TMappedFile::Open(const std::filesystem::path& path,
                                                     uint64_t maxBytes) {
  const THandle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) RaiseSystemError(GetLastError());
  if (GetFileType(file.handle) != FILE_TYPE_DISK)  // pipes and devices are not mapped
    throw std::system_error(std::make_error_code(std::errc::no_such_device));
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file.handle, &length)) RaiseSystemError(GetLastError());
  const auto size = static_cast<uint64_t>(length.QuadPart);
  if (size > maxBytes || size > kMaxBytes)
    throw std::system_error(std::make_error_code(std::errc::file_too_large));
  std::shared_ptr<TMappedFile> mapped(new TMappedFile());
  if (size == 0) return mapped;  // an empty file cannot be mapped
  const THandle mapping{CreateFileMappingW(file.handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
  if (mapping.handle == nullptr) RaiseSystemError(GetLastError());
  const void* data = MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  if (data == nullptr) RaiseSystemError(GetLastError());
  mapped->data_ = static_cast<const uint8_t*>(data);
  mapped->size_ = static_cast<size_t>(size);
  return mapped;
}

void TMappedFile::Release(std::span<const uint8_t> bytes) {
  // Unlocking pages that are not locked takes them out of the working set; it then reports an
  // error, which is what is expected here.
  if (!bytes.empty()) VirtualUnlock(const_cast<uint8_t*>(bytes.data()), bytes.size());
}

TMappedFile::~TMappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
}
