/*
 * Builds the numbered PNG paths for frame output: it creates the folder first, then refuses,
 * before any write, a path that already exists when force is off.
 */
#include "tools/gifkit/frame_files.h"

#include <cstdio>

#include "tools/gifkit/files.h"

std::vector<std::string> PrepareFrameFiles(const std::string& directory, std::string_view prefix,
                                           int count, bool force) {
  int digits = 3;
  // Digits grow with the count: 1000 frames get 3 digits (000 to 999), and 1001 get 4.
  for (int limit = 1000; count > limit && digits < 10; limit *= 10) ++digits;
  MakeDirectories(directory);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "-%0*d.png", digits, i);
    // Joined by the system's separator, which DisplayPath makes the only one.
    const std::u8string name =
        (FilePath(DisplayPath(directory)) / (std::string(prefix) + number)).u8string();
    std::string path(name.begin(), name.end());
    if (!force && PathExists(path))
      throw EFileError(path, "file exists (use --force to overwrite)");
    paths.push_back(std::move(path));
  }
  return paths;
}
