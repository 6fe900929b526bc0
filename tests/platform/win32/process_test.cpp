// The Windows process and shell services against a small Windows helper program
// (record_and_exit.exe, built beside this test and found there by the system's search, which
// looks in the running program's directory first).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/executable.h"
#include "platform/os/process.h"
#include "platform/os/shell.h"
#include "tests/support/environment.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr TStartupInfo kShowNormal{sizeof(TStartupInfo), kStartupUseShowWindow,
                                   TShowCommand::ShowNormal};

fs::path OwnDirectory() {
  return ExecutablePath().parent_path();
}

// Polls for a condition for at most ten seconds.
template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct RunResult {
  bool started = false;
  uint32_t error = 0;
  uint32_t exitCode = 0;
};

class Win32ProcessTest : public ::testing::Test {
 protected:
  // What the helper recorded: command, module, directory and show, by name.
  std::map<std::string, std::string> Record() const {
    std::map<std::string, std::string> record;
    std::ifstream in(RecordPath());
    for (std::string line; std::getline(in, line);) {
      const size_t colon = line.find(':');
      record[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return record;
  }
  fs::path RecordPath() const { return temp_.Path() / "record"; }

  // Starts a command line and waits for it as the launcher does.
  RunResult RunAndWait(const std::string& commandLine, const TStartupInfo& startup = kShowNormal) {
    std::vector<char> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back('\0');
    RunResult result;
    TProcessInformation info;
    result.started = CreateProcessA(buffer.data(), startup, info, result.error);
    if (!result.started) return result;
    EXPECT_TRUE(info.Thread.IsOpen());
    info.Thread.Close();
    EXPECT_TRUE(WaitForProcess(info.Process));
    EXPECT_TRUE(GetExitCodeProcess(info.Process, result.exitCode));
    return result;
  }

  TTempDir temp_{"win32_process_test"};
  ScopedEnv output_{"WIN32_TEST_OUTPUT", RecordPath().string()};
};

TEST_F(Win32ProcessTest, ExitCodesArriveWithAllTheirBits) {
  for (const uint32_t code : {0u, 7u, 255u, 256u, 3000000000u, 0xFFFFFFFFu}) {
    const RunResult result = RunAndWait("record_and_exit " + std::to_string(code));
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(result.exitCode, code);
  }
}

TEST_F(Win32ProcessTest, TheProgramSeesExactlyTheCommandLineAndTheShowCommand) {
  const struct {
    std::string commandLine;
    TStartupInfo startup;
    std::string show;
  } cases[] = {
      {"record_and_exit ", kShowNormal, "1"},  // the launcher's trailing space stays
      {"record_and_exit 0 \"two words\" a\\\\b", kShowNormal, "1"},
      {"record_and_exit 0",
       {sizeof(TStartupInfo), kStartupUseShowWindow, TShowCommand::ShowNoActivate},
       "4"},
      {"record_and_exit 0", {sizeof(TStartupInfo), 0, TShowCommand::ShowMaximized}, "unset"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(RunAndWait(c.commandLine, c.startup).started) << c.commandLine;
    const auto record = Record();
    EXPECT_EQ(record.at("command"), c.commandLine);
    EXPECT_EQ(record.at("show"), c.show) << c.commandLine;
  }
}

TEST_F(Win32ProcessTest, AProgramThatCannotBeFoundGivesFileNotFound) {
  for (const char* commandLine : {"no_such_program_here 1", "no_such_program_here.exe"}) {
    const RunResult result = RunAndWait(commandLine);
    EXPECT_FALSE(result.started) << commandLine;
    EXPECT_EQ(result.error, kFileNotFound) << commandLine;
  }
}

// The own directory comes first, PATH is searched, the current directory never: a program
// planted where the launcher happens to be started from is not run.
TEST_F(Win32ProcessTest, TheCurrentDirectoryIsNeverSearched) {
  const fs::path helper = OwnDirectory() / "record_and_exit.exe";
  const fs::path work = temp_.Path() / "work";
  const fs::path onPath = temp_.Path() / "on_path";
  fs::create_directories(work);
  fs::create_directories(onPath);
  fs::copy_file(helper, work / "planted.exe");
  fs::copy_file(helper, onPath / "found_on_path.exe");
  fs::copy_file(helper, onPath / "record_and_exit.exe");
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  const ScopedEnv path("PATH", onPath.string() + ";" + std::getenv("PATH"));

  RunResult result = RunAndWait("planted 3");
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.error, kFileNotFound);

  result = RunAndWait(".\\planted.exe 3");  // a path is used as given
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 3u);

  result = RunAndWait("found_on_path 4");
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 4u);

  ASSERT_TRUE(RunAndWait("record_and_exit 5").started);
  EXPECT_TRUE(fs::equivalent(Record().at("module"), helper)) << Record().at("module");
  fs::current_path(previous);
}

// The search's switch is the launcher's own business: the child gets the environment as it
// was, the user's own setting of the switch and characters beyond any code page included, and
// the launcher's environment is as before afterwards.
TEST_F(Win32ProcessTest, TheChildGetsTheEnvironmentUnchanged) {
  constexpr wchar_t kSwitch[] = L"NoDefaultCurrentDirectoryInExePath";
  SetEnvironmentVariableW(L"WIN32_TEST_WORD", L"\u03a9mega \u0444\u0430\u0439\u043b \u6f22");
  for (const wchar_t* users : {static_cast<const wchar_t*>(nullptr), L"0"}) {
    SetEnvironmentVariableW(kSwitch, users);
    ASSERT_TRUE(RunAndWait("record_and_exit 0").started);
    const auto record = Record();
    EXPECT_EQ(record.at("nodefault"), users ? "0" : "unset");
    EXPECT_EQ(record.at("word"), "\xce\xa9mega \xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb \xe6\xbc\xa2");
    wchar_t value[8];
    const DWORD length = GetEnvironmentVariableW(kSwitch, value, 8);
    EXPECT_EQ(length, users ? 1u : 0u);
  }
  SetEnvironmentVariableW(kSwitch, nullptr);
  SetEnvironmentVariableW(L"WIN32_TEST_WORD", nullptr);
}

TEST_F(Win32ProcessTest, RunningChildReportsStillActiveAndClosedHandlesFail) {
  const fs::path release = temp_.Path() / "release";
  std::string commandLine = "record_and_exit 9 hold " + release.string();
  TProcessInformation info;
  uint32_t error = 0;
  ASSERT_TRUE(CreateProcessA(commandLine.data(), kShowNormal, info, error)) << error;
  info.Thread.Close();
  uint32_t exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.Process, exitCode));
  EXPECT_EQ(exitCode, kExitCodeStillActive);

  TProcessHandle process = std::move(info.Process);
  EXPECT_FALSE(info.Process.IsOpen());
  EXPECT_FALSE(WaitForProcess(info.Process));
  std::ofstream(release).put('\n');
  ASSERT_TRUE(WaitForProcess(process));
  ASSERT_TRUE(GetExitCodeProcess(process, exitCode));
  EXPECT_EQ(exitCode, 9u);
  process.Close();
  process.Close();
  EXPECT_FALSE(WaitForProcess(process));
  EXPECT_FALSE(GetExitCodeProcess(process, exitCode));
}

class Win32ShellTest : public Win32ProcessTest {
 protected:
  // The helper's record, once it has appeared.
  // Waits for the helper's whole record (its last line is "word"): under Wine the renamed file
  // may be seen before it can be read.
  std::map<std::string, std::string> AwaitRecord() const {
    std::map<std::string, std::string> record;
    EXPECT_TRUE(WaitUntil([&] {
      record = Record();
      return record.count("word") != 0;
    })) << "helper never ran";
    return record;
  }
};

// The shell call gets the verb, the file, the parameters, the directory and the show command.
TEST_F(Win32ShellTest, OpenHandsEveryArgumentToTheShell) {
  const fs::path helper = OwnDirectory() / "record_and_exit.exe";
  const fs::path work = fs::canonical(temp_.Path());
  EXPECT_GT(ShellExecuteOpen("open", helper.string(), "0 \"two words\"", work.string(),
                             TShowCommand::ShowNoActivate),
            32);
  auto record = AwaitRecord();
  EXPECT_NE(record.at("command").find("0 \"two words\""), std::string::npos) << record["command"];
  EXPECT_TRUE(fs::equivalent(record.at("directory"), work)) << record["directory"];
  EXPECT_EQ(record.at("show"), "4");

  fs::remove(RecordPath());
  EXPECT_GT(ShellExecuteOpen("", helper.string(), "", ".", TShowCommand::ShowNormal),
            32);  // default verb
  record = AwaitRecord();
  EXPECT_EQ(record.at("show"), "1");
}

TEST_F(Win32ShellTest, AFileThatIsNotThereGivesASmallErrorNumber) {
  const int result = ShellExecuteOpen("open", (temp_.Path() / "missing.exe").string(), "", ".",
                                      TShowCommand::ShowNormal);
  EXPECT_LE(result, 32);
  EXPECT_EQ(result, kShellErrorFileNotFound);
}

}  // namespace
