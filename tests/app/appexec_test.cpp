// TAppExec against a small helper program (report_and_exit, built beside this test and found
// there by the process service's own-directory search), with the headless backend standing in
// for the window system. The same cases run on POSIX and, with a Windows helper, on Windows.
#include "app/appexec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/ui/forms.h"
#include "tests/support/environment.h"
#include "tests/support/headless_backend.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHelper = "report_and_exit";

class AppExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application_.OnMessage = [this](THandle target, const TMessage& message) {
      if (message.Msg == kMessageAppExecDone) completions_.push_back({target, message});
    };
    form_ = application_.CreateForm<TForm>();
    exec_ = new TAppExec(form_);
  }
  // What the helper recorded: its arguments and its show command.
  std::vector<std::string> Report() const {
    std::vector<std::string> lines;
    std::ifstream in(output_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Delivers the posted messages; returns the completion messages seen so far.
  std::vector<std::pair<THandle, TMessage>>& Completions() {
    application_.ProcessMessages();
    return completions_;
  }
  void Run(const std::string& parameters) {
    exec_->SetApplicationName(kHelper);
    exec_->SetParameters(parameters);
    exec_->Execute();
  }

  TTempDir temp_{"appexec_test"};
  const fs::path dir_ = temp_.Path();
  const fs::path output_ = dir_ / "report";
  ScopedEnv outputVariable_{"APPEXEC_TEST_OUTPUT", output_.string()};
  THeadlessBackend backend_;
  TApplication application_{backend_};
  TForm* form_ = nullptr;
  TAppExec* exec_ = nullptr;
  std::vector<std::pair<THandle, TMessage>> completions_;
};

TEST_F(AppExecTest, StartsWithTheDocumentedInitialValues) {
  EXPECT_EQ(exec_->OwnerForm(), form_);
  EXPECT_EQ(exec_->ApplicationName(), "");
  EXPECT_EQ(exec_->Parameters(), "");
  EXPECT_EQ(exec_->ShowType(), sstShowNormal);
  EXPECT_TRUE(exec_->Wait());
  EXPECT_EQ(exec_->ResultCode(), 0);
  EXPECT_EQ(exec_->ExitCode(), 0u);
}

TEST_F(AppExecTest, RefusesAnOwnerThatIsNotAForm) {
  TComponent plain(nullptr);
  for (TComponent* owner : {&plain, static_cast<TComponent*>(nullptr)}) {
    backend_.Boxes.clear();
    EXPECT_THROW(new TAppExec(owner), EAbort);
    ASSERT_EQ(backend_.Boxes.size(), 1u);
    EXPECT_EQ(backend_.Boxes[0].Text, "TAppExec can only be placed in a form");
    EXPECT_EQ(backend_.Boxes[0].Caption, "Error");
    EXPECT_EQ(backend_.Boxes[0].Flags, static_cast<uint32_t>(mbfOk));
  }
  EXPECT_EQ(plain.ComponentCount(), 0u);
}

// The exit code arrives unchanged, in ExitCode and in the completion message posted to the
// owner's window; the command line is the name, one space and the parameters, unquoted.
TEST_F(AppExecTest, WaitsAndReportsTheExitCode) {
  struct Case {
    std::string parameters;
    uint32_t exitCode;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"0", 0, {"report_and_exit", "0"}},
      {"7", 7, {"report_and_exit", "7"}},
      {"3 \"two words\"", 3, {"report_and_exit", "3", "two words"}},
      {"", 0, {"report_and_exit"}},  // the trailing space adds no argument
#ifdef _WIN32
      // Windows passes all 32 bits on; above INT32_MAX, as an NTSTATUS would be.
      {"3000000000", 3000000000u, {"report_and_exit", "3000000000"}},
#else
      {"255", 255, {"report_and_exit", "255"}},  // the largest exit status POSIX gives
      {"kill " + std::to_string(SIGTERM), 128 + SIGTERM, {"report_and_exit", "kill", "15"}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("parameters: " + c.parameters);
    completions_.clear();
    Run(c.parameters);
    EXPECT_EQ(exec_->ResultCode(), -1);
    EXPECT_EQ(exec_->ExitCode(), c.exitCode);
    std::vector<std::string> expected;
    for (const std::string& arg : c.args) expected.push_back("arg:" + arg);
    expected.push_back("show:1");
    EXPECT_EQ(Report(), expected);
    ASSERT_EQ(Completions().size(), 1u);
    EXPECT_EQ(completions_[0].first, form_->Handle());
    EXPECT_EQ(completions_[0].second.WParam, 0u);
    EXPECT_EQ(static_cast<uint32_t>(completions_[0].second.LParam), c.exitCode);
  }
}

TEST_F(AppExecTest, PassesTheShowCommandOfEachShowType) {
  // SW_HIDE, SW_MINIMIZE, SW_RESTORE, SW_SHOW, SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED,
  // SW_SHOWMINNOACTIVE, SW_SHOWNA, SW_SHOWNOACTIVATE, SW_SHOWNORMAL.
  const int expected[] = {0, 6, 9, 5, 3, 2, 7, 8, 4, 1};
  for (int type = sstHide; type <= sstShowNormal; ++type) {
    exec_->SetShowType(static_cast<TShowType>(type));
    Run("0");
    EXPECT_EQ(Report().back(), "show:" + std::to_string(expected[type])) << "ShowType " << type;
  }
}

TEST_F(AppExecTest, FailedStartKeepsTheLastExitCodeAndPostsNothing) {
  std::vector<std::string> events;
  exec_->BeforeExecute = [&](TObject* sender) {
    EXPECT_EQ(sender, exec_);
    events.push_back("before");
  };
  exec_->AfterExecute = [&](TObject* sender) {
    EXPECT_EQ(sender, exec_);
    events.push_back("after");
  };
  Run("7");
  ASSERT_EQ(Completions().size(), 1u);

  exec_->SetApplicationName("no_such_program_here");
  exec_->Execute();
  EXPECT_EQ(exec_->ResultCode(), 2);
  EXPECT_EQ(exec_->ExitCode(), 7u);
  EXPECT_EQ(Completions().size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after", "before", "after"}));

  // Found but not a program.
#ifdef _WIN32
  const fs::path plain = dir_ / "plain_file.exe";
  const int32_t notAProgram = 193;  // ERROR_BAD_EXE_FORMAT
#else
  const fs::path plain = dir_ / "plain_file";
  const int32_t notAProgram = 13;  // EACCES
#endif
  std::ofstream(plain) << "not a program\n";
  exec_->SetApplicationName(plain.string());
  exec_->Execute();
  EXPECT_EQ(exec_->ResultCode(), notAProgram);
  EXPECT_EQ(exec_->ExitCode(), 7u);
}

TEST_F(AppExecTest, WithoutWaitReturnsAtOnceAndPostsTheEarlierExitCode) {
  Run("7");
  Completions().clear();
  fs::remove(output_);

  const fs::path release = dir_ / "release";
  bool afterFired = false;
  exec_->AfterExecute = [&](TObject*) { afterFired = true; };
  exec_->SetWait(false);
  Run("9 hold " + release.string());
  // The helper still holds: it writes its report only when released.
  EXPECT_FALSE(fs::exists(output_));
  EXPECT_TRUE(afterFired);
  EXPECT_EQ(exec_->ResultCode(), -1);
  EXPECT_EQ(exec_->ExitCode(), 7u);
  ASSERT_EQ(Completions().size(), 1u);
  EXPECT_EQ(completions_[0].second.LParam, 7);
  // Let the helper finish before the directory goes.
  std::ofstream(release).put('\n');
  for (int i = 0; i < 500 && Report().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Report().at(1), "arg:9");
}

// While the program runs, the loop goes on (a task posted meanwhile runs, and only then is the
// program let go), the owner form is disabled with the wait cursor shown, and clicks and close
// requests made meanwhile do nothing; the completion message comes after the end.
TEST_F(AppExecTest, WaitKeepsTheLoopRunningWithTheOwnerDisabled) {
  auto* control = new TGraphicControl(form_);
  control->SetParent(form_);
  control->SetBounds(0, 0, 50, 50);
  int clicks = 0;
  control->OnClick = [&](TObject*) { ++clicks; };
  THeadlessWindow& window = *backend_.LastWindow();

  const fs::path release = dir_ / "release";
  bool ranDuringWait = false;
  exec_->BeforeExecute = [&](TObject*) {
    PostToUIThread([&] {
      ranDuringWait = true;
      EXPECT_FALSE(form_->Enabled());
      EXPECT_FALSE(window.Enabled);
      EXPECT_TRUE(backend_.WaitCursor);
      window.Press(10, 10);
      window.Release(10, 10);
      window.Client.NativeCloseRequest();
      EXPECT_TRUE(completions_.empty());
      std::ofstream(release).put('\n');
    });
  };
  Run("4 hold " + release.string());
  EXPECT_TRUE(ranDuringWait);
  EXPECT_EQ(exec_->ExitCode(), 4u);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(application_.Terminated());
  EXPECT_TRUE(form_->Enabled());
  EXPECT_TRUE(window.Enabled);
  EXPECT_FALSE(backend_.WaitCursor);
  EXPECT_EQ(Completions().size(), 1u);

  window.Press(10, 10);  // input counts again
  window.Release(10, 10);
  EXPECT_EQ(clicks, 1);
}

TEST_F(AppExecTest, ExceptionFromBeforeExecuteStartsNothing) {
  bool afterFired = false;
  exec_->BeforeExecute = [](TObject*) { throw EAbort("stop"); };
  exec_->AfterExecute = [&](TObject*) { afterFired = true; };
  EXPECT_THROW(Run("0"), EAbort);
  EXPECT_FALSE(fs::exists(output_));
  EXPECT_FALSE(afterFired);
  EXPECT_EQ(exec_->ResultCode(), 0);
  EXPECT_TRUE(Completions().empty());
}

}  // namespace
