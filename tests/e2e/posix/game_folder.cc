/*
 * Builds the world that launcher end-to-end tests run in: hand-made archive payloads, a source
 * folder, a game folder, a site behind nginx, and helpers that run a launcher and read what it
 * left behind. SetUp enters the private network before anything is served, then prepares the
 * runner that StartRun, Run and RunToFatalStop drive. Source files pass through Site::Publish to
 * the served folder, and a run brings them into the game folder. Results come back as files there:
 * the log, the fake client's launch records and the installed files, which the helpers poll
 * because they may appear late.
 */
#include "tests/e2e/posix/game_folder.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "commands/platform_keywords.h"
#include "platform/files.h"
#include "tests/e2e/posix/private_network.h"

namespace tarvolen::testing {

namespace fs = std::filesystem;

namespace {

// In milliseconds. A native RunToFatalStop can use it twice, once for the log line and once for
// the exit.
constexpr int kRunTimeoutMs = 60000;

}  // namespace

const char kGameHosts[] =
    "127.0.0.1 localhost\n"
    "127.0.0.1 update1.tarvolen.example update2.tarvolen.example "
    "update3.tarvolen.example\n"
    "127.0.0.1 mirror1.test mirror2.test mirror3.test\n";

// The same size and seed give the same bytes, which SecondVersion relies on when it generates
// data/new.dat twice. Unsigned arithmetic wraps, so the state cannot overflow. Seed 1 gives state
// 1103527590, so the data begins with "record 590;".
std::string GameData(size_t size, unsigned seed) {
  std::string data;
  data.reserve(size);
  unsigned state = seed;
  while (data.size() < size) {
    state = state * 1103515245u + 12345u;
    data += "record " + std::to_string(state % 1000) + ";";
  }
  // The loop overshoots by part of a record; the last one is cut to reach the exact size.
  data.resize(size);
  return data;
}

// Asks for the native platform's names, whatever the runner; tests that may run under Wine need
// Keyword() instead.
std::string UpdateKeyword() {
  PlatformKeywords keywords(NativePlatformNames());
  return keywords.PlatformKeyword("update");
}

// A longer name is cut to 128 bytes, and one of 128 or more leaves no NUL in the field.
std::string PayloadName(const std::string& name) {
  std::string field = name.substr(0, 128);
  field.resize(128, '\0');
  return field;
}

std::string PayloadSize(uint32_t size) {
  // Eight digits and the terminating NUL: 200000 becomes "00030D40".
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", size);
  return text;
}

// The space in "raw " keeps the tag at four bytes, as wide as "zlib" and "bzip". No unpacked size
// follows it, so three bytes of data make an entry of 128 + 8 + 4 + 3 = 143 bytes.
std::string RawEntry(const std::string& name, const std::string& data) {
  return PayloadName(name) + PayloadSize(data.size()) + "raw " + data;
}

// The first size counts the packed bytes and the second is declared_size, taken as given, so a
// test can declare a length that differs from data.size().
std::string ZlibEntry(const std::string& name, const std::string& data,
                      uint32_t declared_size) {
  // Starts as the worst-case capacity; compress replaces it with the length really written, and
  // the resize below drops the unused tail.
  uLongf size = compressBound(data.size());
  std::string packed(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                     reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  packed.resize(size);
  return PayloadName(name) + PayloadSize(packed.size()) + "zlib" +
         PayloadSize(declared_size) + packed;
}

std::string BzipEntry(const std::string& name, const std::string& data) {
  // Room for data that grows when packed: one percent plus 600 bytes, so 1000 bytes of input get
  // 1610. The call below sets it to the packed length.
  unsigned int size = data.size() + data.size() / 100 + 600;
  std::string packed(size, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &size,
                                     const_cast<char*>(data.data()),
                                     data.size(), 9, 0, 0),
            BZ_OK);
  packed.resize(size);
  return PayloadName(name) + PayloadSize(packed.size()) + "bzip" +
         PayloadSize(data.size()) + packed;
}

// The key comes from update_name, so the same payload written for another update is encrypted
// under that update's key. A failed assertion returns from this helper only; the calling test goes
// on unless it checks for it.
void WriteArchiveFile(const std::string& path, const std::string& update_name,
                      const std::string& payload) {
  std::unique_ptr<Files> files = NewNativeFiles();
  SecureFileWriter writer(*files, ArchiveKey(update_name.c_str()).c_str());
  ASSERT_TRUE(writer.Open(path.c_str())) << path;
  ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
  ASSERT_TRUE(writer.Finish());
}

// Folders are passed over, so an empty one leaves no trace in the result.
FolderContents ReadFolder(const std::string& folder) {
  FolderContents contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // A file that went between listing and reading (the client's records
    // are renamed into place) is not part of the folder.
    std::string data;
    if (!ReadFile(entry.path().string(), &data)) continue;
    contents[fs::relative(entry.path(), folder).string()] = data;
  }
  return contents;
}

void GameFolderTest::SetUp() {
  std::string error;
  ASSERT_TRUE(EnterPrivateNetwork(Hosts(), &error)) << error;
  if (!NginxServer::Installed()) GTEST_SKIP() << "nginx is not installed";
  fs::create_directories(source_);
  fs::create_directories(game_);
  runner_ = NewLauncherRunner(Kind());
  std::string skip;
  // A filled skip means the runner cannot work on this machine and the test is skipped; with skip
  // empty, the failure counts as a real one.
  if (!runner_->Prepare(root_.path(), &skip, &error)) {
    if (!skip.empty()) GTEST_SKIP() << skip;
    FAIL() << error;
  }
}

void GameFolderTest::StartNginx(const std::string& extra) {
  ASSERT_TRUE(nginx_.Start(root_.path() + "/nginx", site_.folder(), 80,
                           "0.0.0.0", extra))
      << nginx_.ErrorLog();
}

std::string GameFolderTest::CommandFile(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + runner_->LineEnd();
  return text;
}

std::unique_ptr<LauncherRun> GameFolderTest::StartRun(
    const Arguments& arguments) {
  // The combined case has to be tested first, or WithKeys() alone would catch it and the
  // incremental build would not be started.
  if (WithKeys() && Incremental()) {
    return runner_->StartKeyedIncremental(game_, arguments);
  }
  if (WithKeys()) return runner_->StartWithKeys(game_, arguments);
  if (Incremental()) return runner_->StartIncremental(game_, arguments);
  return runner_->Start(game_, arguments);
}

std::unique_ptr<LauncherRun> GameFolderTest::Run(const Arguments& arguments) {
  std::unique_ptr<LauncherRun> run = StartRun(arguments);
  EXPECT_TRUE(run->WaitForExit(kRunTimeoutMs)) << run->Errors();
  last_errors_ = run->Errors();
  return run;
}

void GameFolderTest::RunToFatalStop(const Arguments& arguments,
                                    const std::string& fatal) {
  std::unique_ptr<LauncherRun> run = StartRun(arguments);
  // An EXPECT, so that under Wine the launcher is still stopped below when the line is missing.
  // The newline makes the match end where the log line ends; Log() has already turned CR LF into
  // LF.
  EXPECT_TRUE(WaitForLog(fatal + "\n", kRunTimeoutMs))
      << "the log never got the line [" << fatal << "]; it is:\n"
      << Log() << run->Errors();
  if (wine()) {
    run->Stop();
    ASSERT_TRUE(run->stopped()) << run->Errors();
    EXPECT_EQ(run->exit_code(), 0);
    EXPECT_EQ(run->status(), fatal);
  } else {
    ASSERT_TRUE(run->WaitForExit(kRunTimeoutMs)) << run->Errors();
    EXPECT_EQ(run->exit_code(), 2) << run->Errors();
  }
}

std::string GameFolderTest::CommandLine(int n) {
  const std::string record =
      game_ + "/launch-" + std::to_string(n) + ".cmdline";
  std::string text;
  // The record can exist before its text is in it, so an empty file counts as not yet written.
  WaitUntil([&] { return ReadFile(record, &text) && !text.empty(); }, 20000);
  return text;
}

FolderContents GameFolderTest::InstallFirstVersion() {
  Source("readme.txt", "version 1\n");
  Source("data/core.dat", GameData(200000, 1));
  site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
  ServeCommandFile({"127.0.0.1"});
  StartNginx();
  InstallClient(Client());
  EXPECT_EQ(Run()->exit_code(), 0) << last_errors_;
  EXPECT_TRUE(WaitForClient());
  // A leftover launch-1 record would make ClientStarted() true before the next run had started its
  // client.
  for (const auto& entry : fs::directory_iterator(game_)) {
    if (entry.path().filename().string().rfind("launch-", 0) == 0) {
      fs::remove(entry.path());
    }
  }
  FolderContents installed = GameFiles();
  EXPECT_EQ(installed.at("readme.txt"), "version 1\n");
  return installed;
}

// Needs InstallFirstVersion first: data/core.dat is taken from the source folder it filled, and
// the expected files start from the game folder as it stands. The archive itself is among the
// expected files. The served site is left alone, so the caller decides how the new archive is
// offered.
std::string GameFolderTest::SecondVersion(FolderContents* expected) {
  Source("readme.txt", "version 2\n");
  Source("data/new.dat", GameData(300000, 2));
  Site second(root_.path() + "/second");
  std::string archive = second.Publish(
      "core", source_, {"readme.txt", "data/core.dat", "data/new.dat"}, "zlib");
  std::string bytes = ReadFileOrDie(second.folder() + "/" + archive);
  *expected = GameFiles();
  (*expected)["readme.txt"] = "version 2\n";
  (*expected)["data/new.dat"] = GameData(300000, 2);
  (*expected)[archive] = bytes;
  return bytes;
}

void GameFolderTest::ServeCommandFile(const std::vector<std::string>& servers) {
  std::vector<std::string> lines;
  for (const std::string& server : servers) lines.push_back("server " + server);
  lines.push_back(Keyword("update") + " core");
  lines.push_back("run " + Client());
  site_.WriteCommandFile(CommandFile(lines));
}

void GameFolderTest::Source(const std::string& path,
                            const std::string& contents) {
  fs::create_directories(fs::path(source_ + "/" + path).parent_path());
  // Only the folder is made in the game, not the file; that has to come from an install.
  fs::create_directories(fs::path(game_ + "/" + path).parent_path());
  WriteFileOrDie(source_ + "/" + path, contents);
}

void GameFolderTest::InstallClient(const std::string& name) {
  fs::copy_file(runner_->FakeClient(), game_ + "/" + name,
                fs::copy_options::overwrite_existing);
}

// Starts the program directly rather than through runner_, so WithKeys() and Incremental() have no
// effect here.
std::unique_ptr<ChildProcess> GameFolderTest::StartLauncher(
    const std::vector<std::string>& arguments, const std::string& program) {
  ChildProcess::Options options;
  options.program = program;
  options.arguments = arguments;
  options.folder = game_;
  options.environment["TARVOLEN_UI"] = "batch";
  return std::make_unique<ChildProcess>(options);
}

int GameFolderTest::RunLauncher(const std::vector<std::string>& arguments,
                                const std::string& program) {
  std::unique_ptr<ChildProcess> launcher = StartLauncher(arguments, program);
  EXPECT_TRUE(launcher->WaitForExit(kRunTimeoutMs)) << launcher->Errors();
  last_errors_ = launcher->Errors();
  return launcher->exit_code();
}

std::string GameFolderTest::RawLog() {
  std::string log;
  // The result is ignored because pollers call this before the launcher has created its log.
  ReadFile(game_ + "/tessary.bug", &log);
  return log;
}

std::string GameFolderTest::Log() {
  std::string log = RawLog();
  if (!wine()) return log;
  std::string lines;
  for (size_t i = 0; i < log.size(); ++i) {
    // Drops a CR only in front of an LF; a lone CR stays, so a stray one still shows up in
    // comparisons.
    if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;
    lines += log[i];
  }
  return lines;
}

bool GameFolderTest::LogHas(const std::string& text) {
  return Log().find(text) != std::string::npos;
}

::testing::AssertionResult GameFolderTest::WaitForLog(const std::string& text,
                                                      int quiet_ms) {
  return WaitUntil([&] { return LogHas(text); }, quiet_ms)
         << ": the log never got [" << text << "]";
}

// Counts matches that do not overlap: "aa" stands twice in "aaaa". The text must not be empty,
// since the search moves on by its length and would stay in place.
int GameFolderTest::LogCount(const std::string& text) {
  std::string log = Log();
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos;
       at = log.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

std::string GameFolderTest::ClientRecord(int n) {
  return game_ + "/launch-" + std::to_string(n) +
         (wine() ? ".cmdline" : ".nice");
}

void GameFolderTest::RemoveGameFolder() {
  std::error_code error;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Cleared for each attempt, so the message below tells of the last one.
        error.clear();
        fs::remove_all(game_, error);
        return !error;
      },
      10000))
      << "cannot remove " << game_ << ": " << error.message();
}

bool GameFolderTest::ClientStarted() {
  return FileExists(game_ + (wine() ? "/launch-1.cmdline" : "/launch-1.args"));
}

::testing::AssertionResult GameFolderTest::WaitForClient() {
  return WaitUntil([this] { return ClientStarted(); }, 10000)
         << ": the fake client recorded no start";
}

std::vector<std::string> GameFolderTest::Launch(int n) {
  const std::string base = game_ + "/launch-" + std::to_string(n);
  std::vector<std::string> arguments;
  // The client writes its priority last.
  if (!WaitUntil([&] { return FileExists(base + ".nice"); }, 10000)) {
    return arguments;
  }
  std::string recorded = ReadFileOrDie(base + ".args");
  size_t start = 0;
  // Each argument ends with a NUL, so spaces and empty arguments survive: "a b", NUL, NUL gives "a
  // b" and "". Bytes after the last NUL are not returned.
  for (size_t end; (end = recorded.find('\0', start)) != std::string::npos;
       start = end + 1) {
    arguments.push_back(recorded.substr(start, end - start));
  }
  return arguments;
}

std::vector<std::string> GameFolderTest::TemporaryFiles() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(game_)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("TMP", 0) == 0) found.push_back(name);
  }
  return found;
}

FolderContents GameFolderTest::GameFiles() {
  FolderContents contents = ReadFolder(game_);
  for (auto it = contents.begin(); it != contents.end();) {
    // Keys are relative paths, so these names match at the top of the game folder only;
    // data/launch-x would be kept.
    if (it->first == "tessary.bug" || it->first == "tarvolen.lc" ||
        it->first == "tarvolen-launcher.exe" ||
        it->first.rfind("launch-", 0) == 0) {
      // erase returns the next entry, which keeps the loop valid after a removal.
      it = contents.erase(it);
    } else {
      ++it;
    }
  }
  return contents;
}

}  // namespace tarvolen::testing
