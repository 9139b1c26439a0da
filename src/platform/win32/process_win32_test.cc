#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fakes.h"
#include "tests/support/wait_limit.h"
#include "tests/support/wine.h"

namespace tarvolen {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The child of the launch test: this test binary again, running only the
// test below, which records how it was started.
constexpr char kRecordVariable[] = "TARVOLEN_CHILD_RECORD";
constexpr char kChildFilter[] =
    "--gtest_filter=Win32ProcessTest.DISABLED_ChildRecordsHowItWasStarted "
    "--gtest_also_run_disabled_tests";

std::string ThisProgram() {
  char path[MAX_PATH];
  DWORD size = GetModuleFileNameA(nullptr, path, sizeof(path));
  return std::string(path, size);
}

// Writes the command line, the priority class and the working folder, one
// per line, to the file the variable names (relative: in the working
// folder), then moves it into place so that the parent never reads half.
TEST(Win32ProcessTest, DISABLED_ChildRecordsHowItWasStarted) {
  const char* record = std::getenv(kRecordVariable);
  if (record == nullptr) GTEST_SKIP() << "runs only as the launch test's child";
  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof(folder), folder);
  std::string text = std::string(GetCommandLineA()) + "\n" +
                     std::to_string(GetPriorityClass(GetCurrentProcess())) +
                     "\n" + folder + "\n";
  std::string partial = std::string(record) + ".partial";
  testing::WriteFileOrDie(partial, text);
  ASSERT_TRUE(MoveFileA(partial.c_str(), record));
}

bool WaitForFile(const std::string& path) {
  const int tenths_limit = testing::WaitLimitMs(60000) / 100;
  for (int tenths = 0; tenths < tenths_limit; ++tenths) {
    if (testing::FileExists(path)) return true;
    Sleep(100);
  }
  return false;
}

TEST(Win32ProcessTest, ClientGetsTheExactCommandLineFolderAndIdlePriority) {
  testing::ScopedTempDir dir;
  // A program name with a blank, which only quotes keep whole.
  std::string program = dir.path() + "\\game client.exe";
  ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), program.c_str(), TRUE));
  ASSERT_TRUE(SetEnvironmentVariableA(kRecordVariable, "record.txt"));

  const std::string command_line = "\"" + program + "\" " + kChildFilter +
                                   " -launcher=Lch-TS-20081214  -ref=ab12x  ";
  std::unique_ptr<Process> process = NewNativeProcess();
  ASSERT_TRUE(process->Launch(command_line));
  ASSERT_TRUE(WaitForFile("record.txt")) << "the child recorded nothing";

  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof(folder), folder);
  std::istringstream record(testing::ReadFileOrDie("record.txt"));
  std::string seen_command_line, seen_priority, seen_folder;
  std::getline(record, seen_command_line);
  std::getline(record, seen_priority);
  std::getline(record, seen_folder);
  EXPECT_EQ(seen_command_line, command_line);
  EXPECT_EQ(seen_folder, folder);
  // Wine (8) starts every process at the normal priority class, whatever
  // the creation flags say; Windows gives the class asked for.
  if (testing::UnderWine()) {
    std::printf("note: Wine ignores priority classes; priority not checked\n");
  } else {
    EXPECT_EQ(seen_priority, std::to_string(IDLE_PRIORITY_CLASS));
  }
  SetEnvironmentVariableA(kRecordVariable, nullptr);
  // The child may still be ending; its program file goes with the folder.
  for (int tenths = 0; tenths < 100 && !DeleteFileA(program.c_str());
       ++tenths) {
    Sleep(100);
  }
}

TEST(Win32ProcessTest, MissingProgramIsNotLaunched) {
  testing::ScopedTempDir dir;
  std::unique_ptr<Process> process = NewNativeProcess();
  EXPECT_FALSE(process->Launch("no-such-client.exe -launcher=x"));
  EXPECT_FALSE(process->Launch("\"" + dir.path() + "\\missing dir\\c.exe\""));
  EXPECT_FALSE(process->Launch(""));
}

void SayGoodbyeAtExit() { std::fputs("exit handlers ran\n", stderr); }

TEST(Win32ProcessTest, OnlyTheNormalExitRunsExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(SayGoodbyeAtExit);
        NewNativeProcess()->ExitNormally(1);
      },
      ::testing::ExitedWithCode(1), HasSubstr("exit handlers ran"));
  EXPECT_EXIT(
      {
        std::atexit(SayGoodbyeAtExit);
        NewNativeProcess()->ExitAtOnce(0);
      },
      ::testing::ExitedWithCode(0), Not(HasSubstr("exit handlers ran")));
}

}  // namespace
}  // namespace tarvolen
