// Test helper: reports what it was started with and exits with the code given as its first
// argument (0 when there is none or it is not a number).
// The report goes to the file named by PROCESS_TEST_OUTPUT, one item a line:
//   arg:<each argv element>
//   show:<STARTUP_SHOW_WINDOW>   (only when the variable is set)
//   fd:<each open file descriptor>
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && std::stoi(name) != dirfd(dir)) fds.push_back(name);
    }
    closedir(dir);
  }

  if (const char* output = std::getenv("PROCESS_TEST_OUTPUT")) {
    if (FILE* file = std::fopen(output, "w")) {
      for (int i = 0; i < argc; ++i) std::fprintf(file, "arg:%s\n", argv[i]);
      if (const char* show = std::getenv("STARTUP_SHOW_WINDOW")) {
        std::fprintf(file, "show:%s\n", show);
      }
      for (const std::string& fd : fds) std::fprintf(file, "fd:%s\n", fd.c_str());
      std::fclose(file);
    }
  }
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
