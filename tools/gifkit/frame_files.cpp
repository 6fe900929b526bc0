#include "tools/gifkit/frame_files.h"

#include <cstdio>

#include "tools/gifkit/files.h"

std::vector<std::string> PrepareFrameFiles(const std::string& directory, std::string_view prefix,
                                           int count, bool force) {
  int digits = 3;
  for (int limit = 1000; count > limit && digits < 10; limit *= 10) ++digits;
  MakeDirectories(directory);
  // "out/" and "out" name the same folder: no doubled separator in the names printed.
  const bool separated =
      !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
  const std::string folder = separated ? directory : directory + "/";
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "-%0*d.png", digits, i);
    std::string path = folder + std::string(prefix) + number;
    if (!force && PathExists(path))
      throw EFileError(path, "file exists (use --force to overwrite)");
    paths.push_back(std::move(path));
  }
  return paths;
}
