// Runs a fuzz target over files, as the regression test of the sanitizer build: every file given,
// and every file in the directories given (recursively) whose name has no extension, as
// libFuzzer names its corpus entries, or is a picture file (.gif, .bmp, .dib, .ico, .cur, .ani).
// A finding aborts under the sanitizers.
//
//   gif_read_replay fuzz/corpus tests/data
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool IsCorpusFile(const fs::path& path) {
  static constexpr const char* kPictureExtensions[] = {".gif", ".bmp", ".dib",
                                                       ".ico", ".cur", ".ani"};
  return !path.has_extension() || std::ranges::any_of(kPictureExtensions, [&](const char* ext) {
    return path.extension() == ext;
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path path = argv[i];
    if (fs::is_directory(path)) {
      for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.is_regular_file() && IsCorpusFile(entry.path())) files.push_back(entry.path());
    } else if (fs::is_regular_file(path)) {
      files.push_back(path);
    } else {
      std::fprintf(stderr, "no such file or directory: %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs replayed\n", files.size());
  return files.empty() ? 1 : 0;
}
