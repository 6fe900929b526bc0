/*
 * Tests the process launcher (CreateProcessA, WaitForProcess, GetExitCodeProcess, the process
 * handle) and ShellExecuteOpen on a POSIX system. Each ProcessTest gets a temporary directory, a
 * PATH cut down to kSystemPath, and PROCESS_TEST_OUTPUT pointing at a report file there;
 * ReadReport parses what exit_with wrote about itself into a Report. RunAndWait drives the
 * launcher the same way every time: start, wait, read the exit code, then prove the child was
 * reaped. ShellTest puts a fake xdg-open script first on PATH and reads the record it leaves,
 * polling because the opener runs apart from the caller.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/shell.h"
#include "tests/support/environment.h"

namespace fs = std::filesystem;

namespace {

// The helpers exit_with and kill_self are built beside this test and found there by the
// service's own-directory search; PATH is cut down to the system directories in every test.
constexpr const char* kSystemPath = "/usr/bin:/bin";

// Saves the working directory, switches to `directory`, and restores the saved one on destruction;
// copying is deleted so the restore happens exactly once.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const fs::path& directory) : old_(fs::current_path()) {
    fs::current_path(directory);
  }
  ~ScopedCurrentDirectory() { fs::current_path(old_); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  fs::path old_;
};

// The ofstream is a temporary, so it is flushed and closed at the end of its statement, before the
// permissions are set on the finished file.
void WriteFile(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// kExecutable grants execute to everyone; kReadable has no execute bit at all, so exec on such a
// file fails with EACCES.
constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
constexpr fs::perms kReadable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What exit_with wrote about itself.
struct Report {
  std::vector<std::string> args;
  std::optional<std::string> show;
  std::vector<int> fds;
};

// Lines without a known prefix are ignored, a later "show:" line overwrites an earlier one, and
// show stays nullopt when none appears; e.g. "arg:7" adds "7" and "fd:1" adds 1.
Report ReadReport(const fs::path& path) {
  Report report;
  for (const std::string& line : ReadLines(path)) {
    if (line.starts_with("arg:")) report.args.push_back(line.substr(4));
    if (line.starts_with("show:")) report.show = line.substr(5);
    if (line.starts_with("fd:")) report.fds.push_back(std::stoi(line.substr(3)));
  }
  return report;
}

// Default startup for RunAndWait: the show-window flag is set and asks for ShowNormal.
constexpr TStartupInfo kShowNormal{sizeof(TStartupInfo), kStartupUseShowWindow,
                                   TShowCommand::ShowNormal};

pid_t PidOf(const TProcessHandle& process) {
  return static_cast<pid_t>(process.Native());
}

// When started is false, error holds the launcher's errno-style code and exitCode stays 0.
struct RunResult {
  bool started = false;
  uint32_t error = 0;
  uint32_t exitCode = 0;
};

// Starts a command line and waits for it as the launcher does, checking that the child is reaped.
RunResult RunAndWait(const std::string& commandLine, const TStartupInfo& startup = kShowNormal) {
  // CreateProcessA takes a mutable, NUL-terminated buffer, so the string is copied and terminated.
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');
  RunResult result;
  TProcessInformation info;
  result.started = CreateProcessA(buffer.data(), startup, info, result.error);
  if (!result.started) return result;
  // On this platform the launcher opens no thread handle.
  EXPECT_FALSE(info.Thread.IsOpen());
  const pid_t pid = PidOf(info.Process);
  EXPECT_TRUE(WaitForProcess(info.Process));
  EXPECT_TRUE(GetExitCodeProcess(info.Process, result.exitCode));
  // A zombie still answers kill(pid, 0) with 0, so -1 here shows the wait also reaped the child.
  EXPECT_EQ(kill(pid, 0), -1) << "child not reaped after the wait";
  return result;
}

// Polls for a condition; gives up after 30 seconds, so that a fault fails the test and a busy
// machine does not.
template <typename Condition>
bool WaitUntil(Condition condition) {
  // The condition is rechecked every 10 ms; it returns true as soon as the condition holds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ProcessTest : public ::testing::Test {
 protected:
  fs::path ReportPath() const { return dir_.Path() / "report"; }

  // dir_ is declared before output_ and members are built in declaration order, so ReportPath() in
  // output_'s initializer sees a constructed dir_.
  TTempDir dir_{"process_test"};
  ScopedEnv path_{"PATH", kSystemPath};
  ScopedEnv output_{"PROCESS_TEST_OUTPUT", ReportPath().string()};
};

TEST_F(ProcessTest, ExitCodeIsTheChildsStatus) {
  // 0, 7 and 255 check both ends of the one-byte exit status and a value between.
  for (const uint32_t code : {0u, 7u, 255u}) {
    const RunResult result = RunAndWait("exit_with " + std::to_string(code));
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(result.exitCode, code);
  }
}

TEST_F(ProcessTest, ChildKilledBySignalReports128PlusSignal) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    const RunResult result = RunAndWait("kill_self " + std::to_string(signal));
    ASSERT_TRUE(result.started) << "error " << result.error;
    // SIGTERM (15) should give 143 and SIGKILL (9) 137.
    EXPECT_EQ(result.exitCode, 128u + signal);
  }
}

TEST_F(ProcessTest, ProgramThatCannotBeStartedGivesTheSystemError) {
  const fs::path plain = dir_.Path() / "bin" / "plain_file";
  // The script is readable but not executable; together with a directory on PATH, both must give
  // EACCES rather than ENOENT.
  WriteFile(plain, "#!/bin/sh\nexit 0\n", kReadable);
  fs::create_directories(dir_.Path() / "bin" / "a_directory");
  const ScopedEnv path("PATH", (dir_.Path() / "bin").string() + ":" + kSystemPath);

  const struct {
    std::string commandLine;
    uint32_t error;
  } cases[] = {
      {"no_such_program_here 1", ENOENT},
      {"/no/such/directory/program", ENOENT},
      {"", ENOENT},
      {" exit_with", ENOENT},  // the program word is empty
      {plain.string(), EACCES},
      {"plain_file", EACCES},
      {"a_directory", EACCES},
  };
  for (const auto& c : cases) {
    const RunResult result = RunAndWait(c.commandLine);
    EXPECT_FALSE(result.started) << c.commandLine;
    EXPECT_EQ(result.error, c.error) << c.commandLine;
  }
}

TEST_F(ProcessTest, ArgumentsArriveSplitByTheWindowsRules) {
  const struct {
    const char* rest;  // the command line after the program word
    std::vector<std::string> args;
  } cases[] = {
      {" ", {}},  // the launcher's trailing space adds no argument
      {" 7", {"7"}},
      {" \t a  b\t ", {"a", "b"}},
      {R"( "a b" c)", {"a b", "c"}},
      {R"( a\\b d"e f"g h)", {R"(a\\b)", "de fg", "h"}},
      {R"( a\\\"b c d)", {R"(a\"b)", "c", "d"}},
      {R"( a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
      {R"( a"b"" c d)", {R"(ab" c d)"}},
      {R"( "" x)", {"", "x"}},
      // No shell: nothing is expanded, split at ';' or redirected.
      {R"( https://example.com/x?a=1;b='2'&c $HOME * >out)",
       {"https://example.com/x?a=1;b='2'&c", "$HOME", "*", ">out"}},
  };
  for (const auto& c : cases) {
    const RunResult result = RunAndWait(std::string("exit_with") + c.rest);
    ASSERT_TRUE(result.started) << c.rest;
    // argv[0] is the program word, followed by the parsed arguments. Trace ` a\\\"b`: three
    // backslashes before a quote give one backslash and a literal quote, hence a\"b; four
    // backslashes before a quote give two, and the quote opens a quoted part.
    std::vector<std::string> expected{"exit_with"};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(ReadReport(ReportPath()).args, expected) << c.rest;
  }
}

TEST_F(ProcessTest, QuotedProgramMayContainSpacesUnquotedIsCutAtTheFirstSpace) {
  // The test binary's own path; exit_with is built in the same directory.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path program = dir_.Path() / "my programs" / "exit with";
  fs::create_directories(program.parent_path());
  fs::copy_file(self.parent_path() / "exit_with", program);
  fs::permissions(program, kExecutable);

  // When the program is quoted, the report's argv[0] is the path without its quotes, spaces kept.
  RunResult result = RunAndWait("\"" + program.string() + "\" 3 x");
  ASSERT_TRUE(result.started) << "error " << result.error;
  EXPECT_EQ(result.exitCode, 3u);
  EXPECT_EQ(ReadReport(ReportPath()).args, (std::vector<std::string>{program.string(), "3", "x"}));

  result = RunAndWait(program.string() + " 3");  // starts ".../my", which does not exist
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.error, uint32_t{ENOENT});
}

// The fake exit_with on PATH would exit 99, so exit code 5 proves the launcher's own directory is
// searched first; only_on_path exists only on PATH.
TEST_F(ProcessTest, OwnDirectoryComesBeforePath) {
  const fs::path fakes = dir_.Path() / "fakes";
  WriteFile(fakes / "exit_with", "#!/bin/sh\nexit 99\n", kExecutable);
  WriteFile(fakes / "only_on_path", "#!/bin/sh\nexit 42\n", kExecutable);
  const ScopedEnv path("PATH", fakes.string() + ":" + kSystemPath);

  EXPECT_EQ(RunAndWait("exit_with 5").exitCode, 5u);
  EXPECT_EQ(RunAndWait("only_on_path").exitCode, 42u);
}

// A bare name reaches no file in the working directory through any PATH element: not empty ones,
// not "." and not relative ones like "sub", so the lookup ends in ENOENT.
TEST_F(ProcessTest, CurrentDirectoryIsNeverSearched) {
  const fs::path work = dir_.Path() / "work";
  WriteFile(work / "planted", "#!/bin/sh\nexit 42\n", kExecutable);
  WriteFile(work / "sub" / "planted", "#!/bin/sh\nexit 42\n", kExecutable);
  const ScopedCurrentDirectory cwd(work);
  // Empty, "." and relative elements all lead into the working directory.
  const ScopedEnv path("PATH", std::string(":.:sub::") + kSystemPath + ":");

  RunResult result = RunAndWait("planted");
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.error, uint32_t{ENOENT});

  result = RunAndWait("./planted");  // an explicit path is used as given
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 42u);
}

// With the flag set, the child sees the requested command's value whether or not the variable was
// inherited (an inherited "9" becomes "0" for Hide); with the flag clear, the inherited value does
// not reach the child.
TEST_F(ProcessTest, ShowCommandTravelsInTheEnvironmentOnlyWhenFlagged) {
  const struct {
    TStartupInfo startup;
    std::optional<std::string> inherited;
    std::optional<std::string> seen;
  } cases[] = {
      {{sizeof(TStartupInfo), kStartupUseShowWindow, TShowCommand::ShowNoActivate},
       std::nullopt,
       "4"},
      {{sizeof(TStartupInfo), kStartupUseShowWindow, TShowCommand::Hide}, "9", "0"},
      {{sizeof(TStartupInfo), 0, TShowCommand::ShowMaximized}, "9", std::nullopt},
  };
  for (const auto& c : cases) {
    const ScopedEnv inherited(kShowWindowVariable, c.inherited);
    ASSERT_TRUE(RunAndWait("exit_with", c.startup).started);
    EXPECT_EQ(ReadReport(ReportPath()).show, c.seen);
  }
}

TEST_F(ProcessTest, OnlyStandardDescriptorsAreInherited) {
  // Without O_CLOEXEC this descriptor would normally survive exec, so the report's fd list must
  // contain only 0, 1 and 2.
  const int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  const RunResult result = RunAndWait("exit_with");
  // Closed before the asserts so that a failed start does not leak it into later tests.
  close(leaked);
  ASSERT_TRUE(result.started);
  for (const int fd : ReadReport(ReportPath()).fds) EXPECT_LT(fd, 3);
}

// sleep 30 keeps the child alive, so the exit-code query succeeds and reports kExitCodeStillActive
// instead of failing.
TEST_F(ProcessTest, RunningChildReportsStillActiveAndHandleIsMoveOnlyOwner) {
  char commandLine[] = "/bin/sleep 30";
  TProcessInformation info;
  uint32_t error = 0;
  ASSERT_TRUE(CreateProcessA(commandLine, kShowNormal, info, error)) << error;
  info.Thread.Close();

  uint32_t exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.Process, exitCode));
  EXPECT_EQ(exitCode, kExitCodeStillActive);

  // Moving leaves the source handle closed, and waiting on a closed handle returns false instead
  // of blocking.
  TProcessHandle process = std::move(info.Process);
  EXPECT_FALSE(info.Process.IsOpen());
  EXPECT_FALSE(WaitForProcess(info.Process));
  ASSERT_EQ(kill(PidOf(process), SIGKILL), 0);
  ASSERT_TRUE(WaitForProcess(process));
  ASSERT_TRUE(GetExitCodeProcess(process, exitCode));
  EXPECT_EQ(exitCode, 128u + SIGKILL);

  // A second Close is harmless; after closing, both wait and exit-code queries fail.
  process.Close();
  process.Close();
  EXPECT_FALSE(WaitForProcess(process));
  EXPECT_FALSE(GetExitCodeProcess(process, exitCode));
}

// Closing the handle must neither kill the child nor leave it a zombie once it dies; the poll
// accepts only ESRCH as proof that it was reaped.
TEST_F(ProcessTest, ChildWhoseHandleIsClosedEarlyIsStillReaped) {
  char commandLine[] = "/bin/sleep 30";
  TProcessInformation info;
  uint32_t error = 0;
  ASSERT_TRUE(CreateProcessA(commandLine, kShowNormal, info, error)) << error;
  const pid_t pid = PidOf(info.Process);
  info.Thread.Close();
  info.Process.Close();

  EXPECT_EQ(kill(pid, 0), 0) << "closing the handle must not end the child";
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(WaitUntil([pid] { return kill(pid, 0) == -1 && errno == ESRCH; }))
      << "the closed child was left a zombie";
}

class ShellTest : public ::testing::Test {
 protected:
  // Writing to ".part" and then renaming means the record file appears only once it is complete.
  ShellTest() {
    // The fake opener records its working directory, argument count and arguments, and renames
    // the record into place when complete.
    WriteFile(
        dir_.Path() / "bin" / "xdg-open",
        "#!/bin/sh\n"
        "{ pwd; echo \"$#\"; for a; do printf '%s\\n' \"$a\"; done; } > \"$OPENER_OUTPUT.part\"\n"
        "mv \"$OPENER_OUTPUT.part\" \"$OPENER_OUTPUT\"\n",
        kExecutable);
  }

  // The opener's record, once it has appeared.
  std::vector<std::string> OpenerRecord() const {
    // Polls because the opener may still be running when ShellExecuteOpen returns.
    EXPECT_TRUE(WaitUntil([this] { return fs::exists(RecordPath()); })) << "opener never ran";
    return ReadLines(RecordPath());
  }
  fs::path RecordPath() const { return dir_.Path() / "opened"; }

  TTempDir dir_{"process_test"};
  // The fake opener's directory comes first, so it is found before any system xdg-open.
  ScopedEnv path_{"PATH", (dir_.Path() / "bin").string() + ":" + kSystemPath};
  ScopedEnv output_{"OPENER_OUTPUT", RecordPath().string()};
};

// The second target is full of shell metacharacters; an argument count of 1, the verbatim target
// and no "pwned" file show no shell parsed it.
TEST_F(ShellTest, TargetReachesTheOpenerAsOneArgument) {
  const std::string targets[] = {
      "https://example.com/zentaro/velmora.html",
      R"(http://example.com/a b;c"d'e $(touch pwned) `id` | x)",
  };
  for (const std::string& target : targets) {
    fs::remove(RecordPath());
    // Success is any result above 32.
    EXPECT_GT(ShellExecuteOpen("open", target, "", ".", TShowCommand::ShowNormal), 32);
    EXPECT_EQ(OpenerRecord(), (std::vector<std::string>{fs::current_path().string(), "1", target}));
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ShellTest, OpenerRunsInTheGivenDirectory) {
  // Canonical, so it matches the physical path that pwd prints inside the script.
  const fs::path work = fs::canonical(dir_.Path()) / "work";
  fs::create_directories(work);
  EXPECT_GT(
      ShellExecuteOpen("open", "https://example.com/", "", work.string(), TShowCommand::ShowNormal),
      32);
  EXPECT_EQ(OpenerRecord().at(0), work.string());
}

// An unknown verb and a PATH with no opener both map to kShellErrorNoAssociation.
TEST_F(ShellTest, FailuresGiveSmallErrorNumbers) {
  EXPECT_EQ(ShellExecuteOpen("print", "https://example.com/", "", ".", TShowCommand::ShowNormal),
            kShellErrorNoAssociation);

  const ScopedEnv noOpener("PATH", (dir_.Path() / "empty").string());
  EXPECT_EQ(ShellExecuteOpen("open", "https://example.com/", "", ".", TShowCommand::ShowNormal),
            kShellErrorNoAssociation);
}

}  // namespace
