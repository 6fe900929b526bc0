// Test helper for the launcher: records how it was started, then ends as told.
//   report_and_exit <code> [hold <path>]   exits with <code>, an unsigned 32-bit number (0 when
//                                          missing)
//   report_and_exit kill <signal>          POSIX: kills itself with <signal>
// With "hold", it first waits (at most 10 s) until <path> exists. At its end it writes one line
// per argument ("arg:<text>") and "show:<show command>" to the file named by
// APPEXEC_TEST_OUTPUT: on Windows the start-up information's show command (empty when the
// starter gave none), on POSIX the STARTUP_SHOW_WINDOW variable.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string ShowCommand() {
#ifdef _WIN32
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(startup.wShowWindow) : "";
#else
  const char* show = std::getenv("STARTUP_SHOW_WINDOW");
  return show ? show : "";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "0";
  if (argc > 3 && std::string(argv[2]) == "hold") {
    for (int i = 0; i < 1000 && !std::filesystem::exists(argv[3]); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (const char* output = std::getenv("APPEXEC_TEST_OUTPUT")) {
    if (FILE* file = std::fopen(output, "w")) {
      for (int i = 0; i < argc; ++i) std::fprintf(file, "arg:%s\n", argv[i]);
      std::fprintf(file, "show:%s\n", ShowCommand().c_str());
      std::fclose(file);
    }
  }
  if (mode == "kill" && argc > 2) std::raise(std::atoi(argv[2]));
  // The whole unsigned 32-bit range: Windows passes every exit code on unchanged.
  return static_cast<int>(static_cast<uint32_t>(std::strtoul(mode.c_str(), nullptr, 10)));
}
