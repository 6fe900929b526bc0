// Test helper for the launcher: records how it was started, then ends as told.
//   report_and_exit <code> [hold <path>]   exits with <code> (0 when missing)
//   report_and_exit kill <signal>          kills itself with <signal>
// With "hold", it first waits (at most 10 s) until <path> exists. At its end it writes one line
// per argument ("arg:<text>") and "show:<STARTUP_SHOW_WINDOW>" to the file named by
// APPEXEC_TEST_OUTPUT.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "0";
  if (argc > 3 && std::string(argv[2]) == "hold") {
    for (int i = 0; i < 1000 && access(argv[3], F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (const char* output = std::getenv("APPEXEC_TEST_OUTPUT")) {
    if (FILE* file = std::fopen(output, "w")) {
      for (int i = 0; i < argc; ++i) std::fprintf(file, "arg:%s\n", argv[i]);
      const char* show = std::getenv("STARTUP_SHOW_WINDOW");
      std::fprintf(file, "show:%s\n", show ? show : "");
      std::fclose(file);
    }
  }
  if (mode == "kill" && argc > 2) raise(std::atoi(argv[2]));
  return std::atoi(mode.c_str());
}
