// Test helper for the Windows process and shell services: records how it was started, then ends
// as told.
//   record_and_exit [<code> [hold <path>]]
// exits with <code>, an unsigned 32-bit number (0 when missing); with "hold" it first waits (at
// most 20 s) until <path> exists. At its end it writes to the file named by WIN32_TEST_OUTPUT:
//   command:<its command line, as the system gave it>
//   module:<its own file>
//   directory:<its current directory>
//   show:<the show command of its start-up information, or "unset">
//   nodefault:<its NoDefaultCurrentDirectoryInExePath variable, or "unset">
//   word:<its WIN32_TEST_WORD variable, as UTF-8, or "unset">
// (written beside it first and then renamed into place, so that a reader never sees half of it).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// An environment variable as UTF-8, read in UTF-16 so that no character is lost on the way.
std::string Variable(const wchar_t* name) {
  wchar_t value[512];
  const DWORD length = GetEnvironmentVariableW(name, value, 512);
  if (length == 0 || length >= 512) return "unset";
  char utf8[2048];
  const int size = WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(length), utf8,
                                       sizeof utf8, nullptr, nullptr);
  return std::string(utf8, static_cast<size_t>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[2]) == "hold") {
    for (int i = 0; i < 2000 && !std::filesystem::exists(argv[3]); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (const char* output = std::getenv("WIN32_TEST_OUTPUT")) {
    const std::string part = std::string(output) + ".part";
    if (FILE* file = std::fopen(part.c_str(), "w")) {
      char module[MAX_PATH] = {};
      GetModuleFileNameA(nullptr, module, MAX_PATH);
      char directory[MAX_PATH] = {};
      GetCurrentDirectoryA(MAX_PATH, directory);
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      GetStartupInfoA(&startup);
      std::fprintf(file, "command:%s\nmodule:%s\ndirectory:%s\n", GetCommandLineA(), module,
                   directory);
      if (startup.dwFlags & STARTF_USESHOWWINDOW)
        std::fprintf(file, "show:%u\n", static_cast<unsigned>(startup.wShowWindow));
      else
        std::fprintf(file, "show:unset\n");
      std::fprintf(file, "nodefault:%s\nword:%s\n",
                   Variable(L"NoDefaultCurrentDirectoryInExePath").c_str(),
                   Variable(L"WIN32_TEST_WORD").c_str());
      std::fclose(file);
      MoveFileExA(part.c_str(), output, MOVEFILE_REPLACE_EXISTING);
    }
  }
  return argc > 1 ? static_cast<int>(std::strtoul(argv[1], nullptr, 10)) : 0;
}
