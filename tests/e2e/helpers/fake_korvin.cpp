// The companion program's stand-in for the Windows end-to-end tests: a window-less Windows
// program that appends to the file named by E2E_LOG
//   korvin start <its whole command line, as the system gave it>
//   korvin show <the show command of its start-up information, or "unset">
// then, KORVIN_MS milliseconds later (half a second without), "korvin end", and exits with the
// code in KORVIN_EXIT (0 without).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void Log(const std::string& line) {
  const char* path = std::getenv("E2E_LOG");
  if (path == nullptr) return;
  if (FILE* log = std::fopen(path, "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

}  // namespace

int main() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  Log(std::string("korvin start ") + GetCommandLineA());
  Log("korvin show " + ((startup.dwFlags & STARTF_USESHOWWINDOW)
                            ? std::to_string(startup.wShowWindow)
                            : std::string("unset")));
  const char* runMs = std::getenv("KORVIN_MS");
  std::this_thread::sleep_for(
      std::chrono::milliseconds(runMs != nullptr ? std::strtoul(runMs, nullptr, 10) : 500));
  Log("korvin end");
  const char* code = std::getenv("KORVIN_EXIT");
  return code != nullptr ? static_cast<int>(std::strtoul(code, nullptr, 10)) : 0;
}
