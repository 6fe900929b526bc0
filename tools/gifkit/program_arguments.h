// gifkit's arguments as the system gives them: UTF-8 text on every system, and on Windows,
// where the shell leaves wildcards to the program, file operands with `*` and `?` expanded.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, in UTF-8. Windows: read from the wide command line,
// so that any name arrives whole whatever the system's code page (argv holds the code page's
// approximations).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The files an operand names. Windows: `*` and `?` in its last component are matched against
// the files of its folder (not folders, not "." or ".."), as Windows' command-line tools do,
// and the matches are returned in name order (letter case ignored), with the folder part as
// written; an operand without wildcards is returned as it is. No match fails with EFileError
// "no file matches". Elsewhere the shell has expanded the operand already: returned as it is.
std::vector<std::string> ExpandFileOperand(const std::string& operand);

// While it lives, text written to a Windows console is read as UTF-8 (the console's code page
// is set back afterwards); nothing elsewhere, or when the output goes to a file or pipe, which
// get gifkit's UTF-8 bytes as they are.
class TConsoleText {
 public:
  TConsoleText();
  ~TConsoleText();
  TConsoleText(const TConsoleText&) = delete;
  TConsoleText& operator=(const TConsoleText&) = delete;

 private:
  [[maybe_unused]] unsigned previousCodePage_ = 0;  // 0: nothing to set back
};
