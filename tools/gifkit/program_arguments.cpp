/*
 * On Windows the arguments are taken from the wide command line and converted to UTF-8, operands
 * with `*` or `?` are matched with FindFirstFileExW and sorted, and TConsoleText switches the
 * console's output code page to UTF-8 for its lifetime. Elsewhere argv is passed through and
 * operands come back unchanged, since the shell has already expanded them.
 */
#include "tools/gifkit/program_arguments.h"

#include "tools/gifkit/files.h"

#ifdef _WIN32
#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/os/win32/windows_api.h"
// CommandLineToArgvW
#include <shellapi.h>

namespace {

// Converts in two calls: the first, with no buffer, returns the UTF-8 byte count, and the second
// fills a string of exactly that size. An empty view returns at once instead of asking the API to
// size zero characters.
std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

struct TLocalFree {
  void operator()(void* memory) const { LocalFree(memory); }
};

struct TFindClose {
  void operator()(HANDLE find) const { FindClose(find); }
};
using TFindHandle = std::unique_ptr<void, TFindClose>;

bool IsSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';  // ':' ends a drive ("C:*.gif")
}

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  // CommandLineToArgvW returns one block that TLocalFree releases with LocalFree. Word 0 is the
  // program's name, so the loop starts at 1.
  const std::unique_ptr<LPWSTR, TLocalFree> words(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!words) return {};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(words.get()[i]));
  return args;
}

std::vector<std::string> ExpandFileOperand(const std::string& operand) {
  if (operand.find_first_of("*?") == std::string::npos) return {operand};
  // Searching from the end, base() points just after the last separator, so the folder keeps that
  // separator: "pics\*.gif" gives "pics\" and "C:*.gif" gives "C:". With no separator the folder
  // is empty.
  const auto nameStart = std::find_if(operand.rbegin(), operand.rend(), IsSeparator).base();
  const std::string folder(operand.begin(), nameStart);
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE first = FindFirstFileExW(FilePath(operand).c_str(), FindExInfoBasic, &found,
                                        FindExSearchNameMatch, nullptr, 0);
  if (first != INVALID_HANDLE_VALUE) {
    const TFindHandle find(first);
    do {
      // cFileName holds only the bare name, so each match is joined to the folder as written when
      // the list is built.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(find.get(), &found));
  }
  if (names.empty()) throw EFileError(operand, "no file matches");
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::vector<std::string> files;
  for (const std::wstring& name : names) files.push_back(folder + Utf8(name));
  return files;
}

TConsoleText::TConsoleText() {
  // A code page of 0 means there is no console. previousCodePage_ is set only when the switch
  // succeeded, so the destructor restores only a change this object made.
  const UINT previous = GetConsoleOutputCP();
  if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    previousCodePage_ = previous;
}

TConsoleText::~TConsoleText() {
  if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}

#else

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}

std::vector<std::string> ExpandFileOperand(const std::string& operand) {
  return {operand};
}

TConsoleText::TConsoleText() = default;
TConsoleText::~TConsoleText() = default;

#endif
