/*
 * Runs ProcessCommandFile on real files in a temporary folder, with fakes for the view, the halt
 * and the process exit. Most checks go through Interpreter, which writes the text as the command
 * file, processes it and leaves the resulting lists, notices and log open to inspection. In the
 * fakes an exit or a halt arrives as an exception, so a test can still examine the state a fatal
 * line left behind. The delete tests work one folder deeper, so that there is an outside to
 * protect, and the death test alone uses the native process.
 */
#include "commands/command_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "commands/run_state.h"
#include "net/server_list.h"
#include "platform/process.h"
#include "tests/support/fakes.h"
#include "tests/support/hostile_names.h"
#include "util/path_guard.h"
#include "util/text.h"
#include "tests/support/symbolic_link.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testing::FakeWorld;
using testing::FileExists;
using testing::ProcessExited;
using testing::ScopedTempDir;
using testing::WorkerHalted;
using testing::WriteFileOrDie;

// Gives the keyword prefixes "win32-x86-" for the platform and "win32-" for the OS alone.
constexpr PlatformNames kWin32 = {"Win32", "x86"};
constexpr char kFileName[] = "test.lc";
constexpr char kExecutable[] = "Game.exe";

// The own files of a launcher running as kExecutable.
OwnFiles OwnFilesOfTest() {
  OwnFiles own;
  own.executables = {kExecutable};
  return own;
}

// The whole text logged before the first line is acted on, compared exactly. It changes with
// kFileName, with kWin32 and with the order of the primary keyword table.
constexpr char kWin32Listing[] =
    "Processing Command File: test.lc\n"
    "\n"
    "Searching for the following keywords:\n"
    "    win32-x86-fatal\n"
    "    win32-fatal\n"
    "    fatal\n"
    "    win32-x86-message\n"
    "    win32-message\n"
    "    message\n"
    "    win32-x86-update\n"
    "    win32-x86-noupdate\n"
    "    server\n"
    "    server-fallback\n"
    "    run\n"
    "    win32-x86-delete\n"
    "\n"
    "Fallback if no downloads detected:\n"
    "    win32-update\n"
    "    win32-noupdate\n"
    "\n";
// Follows the listing in the log only if the update list is empty after the first pass.
constexpr char kFallbackLine[] =
    "\nNo primary download strings found.  Trying Fallbacks.\n\n";

// Copies just the first `count` names; the array has a fixed capacity and what lies beyond the
// count is not part of the list.
std::vector<std::string> Names(const UpdateList& list) {
  return std::vector<std::string>(list.names, list.names + list.count);
}

std::vector<std::string> Servers(const ServerList& list) {
  std::vector<std::string> servers;
  for (int i = 0; i < list.count; ++i) {
    const ServerEntry& entry = list.entries[i];
    servers.push_back(entry.host + " " + std::to_string(entry.port) + " " +
                      entry.path);
  }
  return servers;
}

// Returns the notice texts in the order they were shown. The caption is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<std::string> Notices(const testing::RecordingView& view) {
  std::vector<std::string> notices;
  for (const auto& box : view.boxes) {
    EXPECT_EQ(box.caption, "Notice");
    notices.push_back(box.text);
  }
  return notices;
}

// One launcher's command-file state in a fresh working folder, with the
// Win32 x86 identity.
struct Interpreter {
  // `context` holds references to the other members, so an Interpreter must stay where it was
  // built for as long as its context is used.
  explicit Interpreter(PlatformNames names = kWin32)
      : context{*world.files, *world.sockets, world.reporter,  servers,
                run,          names,          OwnFilesOfTest()} {
    // A marker that tells an untouched text from one set to empty: a lone "run" must leave "", not
    // "unchanged".
    run.run_command = "unchanged";
    run.fallback_server_spec = "unchanged";
  }

  // Writes `contents` as the command file and processes it.
  bool Process(const std::string& contents) {
    WriteFileOrDie(kFileName, contents);
    return ProcessCommandFile(context, kFileName);
  }

  // The order of the members matters. The folder is made before `world` and goes after it, and
  // `context` comes last because its initializer dereferences pointers held by `world`.
  ScopedTempDir dir;
  FakeWorld world;
  ServerList servers;
  RunState run;
  CommandFileContext context;
};

// Each row runs in its own Interpreter. The defaults in Case describe a file that changes nothing,
// so a row names only the effects it expects and still checks that everything else stayed as it
// was.
TEST(CommandFileTest, DirectivesOfOneFile) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> before = {};  // names of earlier command files
    std::vector<std::string> updates = {};
    std::string run = "unchanged";
    std::vector<std::string> notices = {};
    std::vector<std::string> servers = {};
    std::string fallback_spec = "unchanged";
    int exit_code = -1;  // -1: the file is read to its end
  };
  // Longer than the 255 characters that a run command keeps.
  const std::string long_run(300, 'r');
  // Some rows rest on exact sizes. ";" and 1022 letters make 1023 characters, a full piece, so
  // "run continued" begins a new one and is obeyed although its line began as a comment. "message
  // " and 1015 letters fill a piece the same way, and the notice then shows 900 of those letters.
  // Removing a from a, b, c gives c, b, because the last name takes the freed place.
  const Case cases[] = {
      {.name = "keyword case does not matter",
       .file = "WIN32-X86-UPDATE patch1\n",
       .updates = {"patch1"}},
      {.name = "arguments keep their case",
       .file = "win32-x86-update PaTcH\n",
       .updates = {"PaTcH"}},
      {.name = "bare update ignored after a qualified one",
       .file = "update bare\nwin32-x86-update qualified\n",
       .updates = {"qualified"}},
      {.name = "bare update ignored after an earlier file",
       .file = "update bare\n",
       .before = {"earlier"},
       .updates = {"earlier"}},
      {.name = "bare update taken when nothing else",
       .file = "update one\nUPDATE two\n",
       .updates = {"one", "two"}},
      {.name = "bare noupdate in the fallback pass",
       .file = "update a\nupdate b\nnoupdate a\nupdate c\n",
       .updates = {"b", "c"}},
      {.name = "noupdate is exact",
       .file = "win32-x86-update patch1\nwin32-x86-noupdate Patch1\n",
       .updates = {"patch1"}},
      {.name = "noupdate removes only what came before",
       .file = "win32-x86-noupdate p\nwin32-x86-update p\n",
       .updates = {"p"}},
      {.name = "noupdate removes a name of an earlier file",
       .file = "win32-x86-noupdate old\nwin32-x86-update new\n",
       .before = {"old", "kept"},
       .updates = {"kept", "new"}},
      {.name = "two updates and one noupdate leave the name once",
       .file = "win32-x86-update p\nwin32-x86-update p\n"
               "win32-x86-noupdate p\n",
       .updates = {"p"}},
      {.name = "removing a of a, b, c",
       .file = "win32-x86-noupdate a\n",
       .before = {"a", "b", "c"},
       .updates = {"c", "b"}},
      {.name = "removing c of a, b, c",
       .file = "win32-x86-noupdate c\n",
       .before = {"a", "b", "c"},
       .updates = {"a", "b"}},
      {.name = "removing the only name",
       .file = "win32-x86-noupdate a\n",
       .before = {"a"}},
      {.name = "forms the table does not list",
       .file = "win32-update a\nWin32-x86-Update-x b\nlinux-x86-update c\n"
               "win32-noupdate a\nwin32-x86-run r\nwin32-run r\n"
               "win32-server-fallback s\nwin32-x86-server 127.0.0.1\n"
               "win32-x86-message-x m\nx86-message m\nwin32-x86 m\n"
               "win32-x86-fatal-x f\nwin32-x86-updates u\n"},
      {.name = "messages in every form, first word only",
       .file = "win32-x86-message one two\nWIN32-Message  \tthree\n"
               "message %d%s four\n",
       .notices = {"one", "three", "%d%s"}},
      {.name = "message without a text", .file = "message\n", .notices = {""}},
      {.name = "run alone", .file = "run\n", .run = ""},
      {.name = "run replaces and takes one word",
       .file = "run first.exe\nRUN ostrelc.exe -dev mode\n",
       .run = "ostrelc.exe"},
      {.name = "run of 300 characters",
       .file = "run " + long_run + "\n",
       .run = long_run.substr(0, 255)},
      {.name = "server directives",
       .file = "server 127.0.0.1:2100/patches extra\nSERVER 127.0.0.2\n",
       .servers = {"127.0.0.1 2100 /patches/", "127.0.0.2 80 /"}},
      {.name = "server-fallback replaces",
       .file = "server-fallback a:1\nServer-Fallback host:8080/p x\n",
       .fallback_spec = "host:8080/p"},
      {.name = "lines that do nothing",
       .file = "\n      \n\r\n\t \n\r\v\f\n",
       .notices = {}},
      {.name = "a carriage return ends the text",
       .file = "run a\rb c\nmessage\rhidden\n",
       .run = "a",
       .notices = {""}},
      {.name = "line ends at the end of the file",
       .file = "run last",
       .run = "last"},
      {.name = "comments in both passes",
       .file = ";run x\n;update x\n;win32-x86-update y\n ;run z\n"},
      {.name = "a long comment continues as a line",
       .file = ";" + std::string(1022, 'c') + "run continued\n",
       .run = "continued"},
      {.name = "the piece after 1023 characters is a line",
       .file = "message " + std::string(1015, 'm') + "run tail\n",
       .run = "tail",
       .notices = {std::string(900, 'm')}},
      {.name = "a NUL byte ends the text",
       .file = "run a\0b\n\0run x\nmessage m\0\nserver-fallback f\n"s,
       .run = "a",
       .notices = {"m"},
       .fallback_spec = "f"},
      {.name = "fatal shows its notice and ends the file",
       .file = "message before\nfatal Goodbye now\nmessage after\n"
               "run after\nwin32-x86-update after\n",
       .notices = {"before", "Goodbye"},
       .exit_code = 1},
      {.name = "OS-qualified fatal",
       .file = "WIN32-FATAL stop\nrun after\n",
       .notices = {"stop"},
       .exit_code = 1},
      {.name = "platform-qualified fatal",
       .file = "win32-x86-fatal stop\nrun after\n",
       .notices = {"stop"},
       .exit_code = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Interpreter interpreter;
    for (const std::string& name : c.before) {
      RunState& run = interpreter.run;
      // Fills the list directly, as an earlier command file would have left it, without running
      // one.
      run.updates.names[run.updates.count++] = name;
    }
    int exit_code = -1;
    // The fake process throws instead of exiting, which unwinds out of ProcessCommandFile. The
    // checks below therefore run for fatal rows too and show that nothing after the fatal line
    // took effect.
    try {
      EXPECT_TRUE(interpreter.Process(c.file));
    } catch (const ProcessExited& exited) {
      EXPECT_FALSE(exited.at_once);
      exit_code = exited.code;
    }
    // With -1 as the value for no exit, this catches both a missing exit and an unexpected one.
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_EQ(Names(interpreter.run.updates), c.updates);
    EXPECT_EQ(interpreter.run.run_command, c.run);
    EXPECT_EQ(Notices(interpreter.world.view), c.notices);
    EXPECT_EQ(Servers(interpreter.servers), c.servers);
    EXPECT_EQ(interpreter.run.fallback_server_spec, c.fallback_spec);
  }
}

// "run x" adds no update, so the fallback line must follow the listing. A single qualified update
// is enough to keep it out, and then the listing is the entire log.
TEST(CommandFileTest, LogsTheKeywordListingAndTheFallbackPass) {
  Interpreter interpreter;
  ASSERT_TRUE(interpreter.Process("run x\n"));
  EXPECT_EQ(interpreter.world.MainLog(),
            std::string(kWin32Listing) + kFallbackLine);

  Interpreter with_update;
  ASSERT_TRUE(with_update.Process("win32-x86-update u\n"));
  EXPECT_EQ(with_update.world.MainLog(), kWin32Listing);
}

// The OS name "OSX" appears in keywords as "macosx". The win32 line is an unknown word on this
// platform and must add nothing.
TEST(CommandFileTest, ListingUsesTheOsTagOfThePlatform) {
  Interpreter interpreter({"OSX", "ARM64"});
  ASSERT_TRUE(interpreter.Process(
      "macosx-arm64-update u\nMACOSX-message m\nwin32-x86-update w\n"));
  EXPECT_EQ(Names(interpreter.run.updates), std::vector<std::string>{"u"});
  EXPECT_EQ(Notices(interpreter.world.view), std::vector<std::string>{"m"});
  const std::string log = interpreter.world.MainLog();
  // All three fatal forms in order, from the most specific to the bare word.
  EXPECT_NE(log.find("    macosx-arm64-fatal\n    macosx-fatal\n    fatal\n"),
            std::string::npos);
  // The blank line at the end of the pattern shows that the listing closes after these two words.
  EXPECT_NE(log.find("Fallback if no downloads detected:\n"
                     "    macosx-update\n    macosx-noupdate\n\n"),
            std::string::npos);
}

// The OS name here has a "server" suffix, yet the keywords start with plain "macosx". The result
// holds twelve primary words followed by the two bare fallback words, in table order.
TEST(CommandFileTest, KeywordsAreThoseOfBothPassesInLowerCase) {
  EXPECT_EQ(CommandFileKeywords({"OSXserver", "X86_64"}),
            (std::vector<std::string>{
                "macosx-x86_64-fatal", "macosx-fatal", "fatal",
                "macosx-x86_64-message", "macosx-message", "message",
                "macosx-x86_64-update", "macosx-x86_64-noupdate", "server",
                "server-fallback", "run", "macosx-x86_64-delete", "update",
                "noupdate"}));
}

TEST(CommandFileTest, ALineIsItsKeywordItsArgumentAndWhatNoDirectiveReads) {
  ScopedTempDir dir;
  // The s suffix makes a std::string that keeps the NUL byte; a plain literal would end there and
  // lose "b c".
  WriteFileOrDie(kFileName,
                 "run  game.exe -w\t 1\r\n; run x\n\tserver\nupdate a\0b c\n"s);
  FakeWorld world;
  std::unique_ptr<File> file = world.files->Open(kFileName, "r");
  ASSERT_NE(file, nullptr);
  struct Expected {
    bool comment;
    const char* keyword;
    const char* argument;
    // In the first row the tab and space inside the rest are kept, while the CR is cut off. In the
    // last row the NUL ends the text after "a", so "b c" does not count as ignored text.
    const char* ignored;
  } const expected[] = {{false, "run", "game.exe", "-w\t 1"},
                        {true, "", "", ""},
                        {false, "server", "", ""},
                        {false, "update", "a", ""}};
  for (const Expected& want : expected) {
    CommandFileLine line;
    ASSERT_TRUE(ReadCommandFileLine(*file, &line));
    EXPECT_EQ(line.comment, want.comment) << want.keyword;
    EXPECT_EQ(line.keyword, want.keyword);
    EXPECT_EQ(line.argument, want.argument);
    EXPECT_EQ(line.ignored, want.ignored);
  }
  CommandFileLine end;
  // The newline that ends the fourth line does not produce an empty fifth one.
  EXPECT_FALSE(ReadCommandFileLine(*file, &end));
}

TEST(CommandFileTest, MissingFileIsFalseAndSilent) {
  Interpreter interpreter;
  // Calls the function directly because Interpreter::Process would create the file first.
  EXPECT_FALSE(ProcessCommandFile(interpreter.context, "absent.lc"));
  EXPECT_EQ(interpreter.world.MainLog(), "");
  EXPECT_EQ(interpreter.run.run_command, "unchanged");
}

// The qualified word fills the list in the first pass and the bare word in the fallback pass, so
// both routes to AddUpdate are shown to stop at the limit.
TEST(CommandFileTest, TwentyFirstUpdateHaltsInEitherPass) {
  for (const char* keyword : {"win32-x86-update", "update"}) {
    SCOPED_TRACE(keyword);
    Interpreter interpreter;
    std::string file;
    for (int i = 1; i <= 21; ++i) {
      file += std::string(keyword) + " u" + std::to_string(i) + "\n";
    }
    // The halt reaches the test as an exception, passing through ProcessCommandFile.
    EXPECT_THROW(interpreter.Process(file), WorkerHalted);
    EXPECT_EQ(interpreter.run.updates.count, UpdateList::kCapacity);
    // The twentieth name is in the last slot, so the halt came on u21 and the names before it were
    // kept.
    EXPECT_EQ(interpreter.run.updates.names[19], "u20");
    const std::string log = interpreter.world.MainLog();
    const std::string fatal = "\nFatal: Too many lines in config file\n";
    ASSERT_GE(log.size(), fatal.size());
    // Compares only the tail, since the listing, and for the bare word the fallback line too, come
    // before it.
    EXPECT_EQ(log.substr(log.size() - fatal.size()), fatal);
  }
}

// The working folder is root/work; root/outside.txt lies outside it.
class CommandFileDeleteTest : public ::testing::Test {
 protected:
  // interpreter_ is a member and exists before SetUp runs, so the current path is already its
  // temporary folder. root_ must be taken before moving into work, because relative names in the
  // tests refer to work from then on.
  void SetUp() override {
    root_ = fs::current_path().string();
    fs::create_directories("work/sub");
    WriteFileOrDie("outside.txt", "keep");
    fs::current_path("work");
  }

  std::string Outside() const { return root_ + "/outside.txt"; }

  // The main log stays in root.
  std::string MainLog() {
    // Buffered text has to reach the disk before the file is read back by path.
    interpreter_.world.log.main->Flush();
    return testing::ReadTextFileOrDie(root_ + "/" + kMainLogName);
  }

  Interpreter interpreter_;
  std::string root_;
};

// Covers both separators, a missing file, a folder and a missing argument. By the time "sub" is
// named its two files are gone, so it stays because it is a folder and not because it has content.
// The last two lines use forms that are not keywords.
TEST_F(CommandFileDeleteTest, DeletesInsideTheWorkingFolderOnly) {
  WriteFileOrDie("a.txt", "x");
  WriteFileOrDie("sub/b.txt", "x");
  WriteFileOrDie("sub/c.txt", "x");
  WriteFileOrDie("bare.txt", "x");
  WriteFileOrDie("os.txt", "x");
  ASSERT_TRUE(interpreter_.Process(
      "win32-x86-delete a.txt\nWIN32-X86-DELETE sub\\b.txt\n"
      "win32-x86-delete sub/c.txt\nwin32-x86-delete missing.txt\n"
      "win32-x86-delete sub\nwin32-x86-delete\n"
      "delete bare.txt\nwin32-delete os.txt\n"));
  EXPECT_FALSE(FileExists("a.txt"));
  EXPECT_FALSE(FileExists("sub/b.txt"));
  EXPECT_FALSE(FileExists("sub/c.txt"));
  EXPECT_TRUE(FileExists("sub"));
  EXPECT_TRUE(FileExists("bare.txt"));
  EXPECT_TRUE(FileExists("os.txt"));
  // Failures are silent.
  EXPECT_EQ(MainLog(), std::string(kWin32Listing) + kFallbackLine);
  EXPECT_TRUE(interpreter_.world.view.events.empty());
}

TEST_F(CommandFileDeleteTest, PathsThatLeaveTheFolderDeleteNothing) {
  const std::string absolute = Outside();
  std::string backslashed = absolute;
  // Gives the absolute path with the other separator, so that both spellings are tried.
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  // Some of these never leave the folder: "sub/../sub/inside.txt" names an existing file inside
  // it. It must stay as well, because a path is refused for holding ".." and not for where it ends
  // up.
  const std::string arguments[] = {
      "../outside.txt",
      "..\\outside.txt",
      "sub/../../outside.txt",
      "sub\\..\\..\\outside.txt",
      "sub/..\\../outside.txt",
      "./../outside.txt",
      "sub/../inside.txt",
      "sub/../sub/inside.txt",
      absolute,
      backslashed,
      "/" + absolute,
  };
  for (const std::string& argument : arguments) {
    SCOPED_TRACE(argument);
    // Both files are written anew for each argument, so one failing row cannot spoil the next.
    WriteFileOrDie(Outside(), "keep");
    WriteFileOrDie("sub/inside.txt", "keep");
    ASSERT_TRUE(interpreter_.Process("win32-x86-delete " + argument + "\n"));
    EXPECT_TRUE(FileExists(Outside()));
    EXPECT_TRUE(FileExists("sub/inside.txt"));
  }
}

TEST_F(CommandFileDeleteTest, DriveLetterPathsDeleteNothing) {
  // On POSIX "C:name" is a file of the working folder, on Windows a file in
  // the current folder of drive C: either way the guard keeps it.
  for (const char* name : {"C:tarvolen-keep.txt", "z:tarvolen-keep.txt"}) {
    SCOPED_TRACE(name);
    WriteFileOrDie(name, "keep");
    ASSERT_TRUE(FileExists(name));
    ASSERT_TRUE(interpreter_.Process(std::string("win32-x86-delete ") + name));
    EXPECT_TRUE(FileExists(name));
    // On Windows the file may lie outside the temporary folder, whose removal would then not cover
    // it.
    std::remove(name);
  }
}

// Files of the platform that record every delete and delete nothing.
class DeleteRecordingFiles final : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  // Stands where the real delete would be, so the test sees which names pass the checks without
  // needing such files on disk. The false result looks like a failed delete, which the directive
  // ignores.
  bool DeleteInGameFolder(const char* path) override {
    deleted.push_back(path);
    return false;
  }

  // In the order of the calls, collected over every command file processed with this object.
  std::vector<std::string> deleted;
};

// The names of `names` that a command-file line can give as its argument.
std::vector<std::string> OneWordNames(const std::vector<std::string>& names) {
  // A name with white space would be split, and only its first word would arrive as the argument.
  // The test would then be trying another name, so such names are left out.
  std::vector<std::string> words;
  for (const std::string& name : names) {
    bool one_word = true;
    for (char c : name) one_word = one_word && !IsSpace(c);
    if (one_word) words.push_back(name);
  }
  return words;
}

// Two sets of names go through the same steps: those that must be stopped before the delete call
// and lookalikes that must get through. The second set shows that the checks do not simply refuse
// everything.
TEST_F(CommandFileDeleteTest, NamesNoSiteMayGiveAreNeverDeleted) {
  std::vector<std::string> refused = testing::UnportableNames();
  for (const std::string& name : testing::OwnFileNames(kExecutable)) {
    refused.push_back(name);
  }
  refused = OneWordNames(refused);
  DeleteRecordingFiles files(*interpreter_.world.files);
  CommandFileContext context = interpreter_.context;
  // The members are references and cannot be pointed elsewhere, so a new context is built that
  // shares all but the files.
  CommandFileContext recording{
      files,       context.sockets, context.reporter, context.servers,
      context.run, context.names,   context.own_files};
  for (const std::string& name : refused) {
    WriteFileOrDie(kFileName, "win32-x86-delete " + name + "\n");
    ASSERT_TRUE(ProcessCommandFile(recording, kFileName));
  }
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // names that slipped through.
  EXPECT_EQ(files.deleted, std::vector<std::string>{});
  for (const std::string& name : OneWordNames(testing::LookalikeNames())) {
    WriteFileOrDie(kFileName, "win32-x86-delete " + name + "\n");
    ASSERT_TRUE(ProcessCommandFile(recording, kFileName));
  }
  // The order must match as well, and the list was empty before this loop, so each lookalike was
  // passed on once.
  EXPECT_EQ(files.deleted, OneWordNames(testing::LookalikeNames()));
  // Refusals are as silent as failed deletes.
  EXPECT_TRUE(interpreter_.world.view.events.empty());
}

// The test supplies only the executable's name through OwnFilesOfTest; the other four names are
// protected without being configured here.
TEST_F(CommandFileDeleteTest, TheLaunchersOwnFilesStay) {
  const std::string own[] = {kExecutable, "tarvolen.lc", "TMPtarvolen.lc",
                             "tarvolen.manifest", "tarvolen.cfg"};
  std::string file;
  for (const std::string& name : own) {
    WriteFileOrDie(name, "keep");
    file += "win32-x86-delete " + name + "\n";
  }
  WriteFileOrDie("other.txt", "goes");
  // The ordinary file comes last, so its removal shows that the refusals before it did not stop
  // the processing.
  ASSERT_TRUE(interpreter_.Process(file + "win32-x86-delete other.txt\n"));
  for (const std::string& name : own) EXPECT_TRUE(FileExists(name)) << name;
  EXPECT_FALSE(FileExists("other.txt"));
}


// Links planted in the working folder: "dirlink" to the folder root/outside,
// "sub/inner" to it in the middle of a path, "filelink" to the file
// root/outside.txt. A delete through a folder link deletes nothing; one of
// the file link deletes the link, never its target.
TEST_F(CommandFileDeleteTest, DeletesNeverFollowPlantedLinks) {
  // The target folder sits beside work, so a delete that went through a link would hit a file
  // outside the working folder.
  fs::create_directories(root_ + "/outside");
  WriteFileOrDie(root_ + "/outside/a.txt", "keep");
  ASSERT_TRUE(testing::MakeSymbolicLink("../outside", "dirlink"));
  ASSERT_TRUE(testing::MakeSymbolicLink("../outside", "sub/inner"));
  ASSERT_TRUE(testing::MakeSymbolicLink("../outside.txt", "filelink"));
  ASSERT_TRUE(interpreter_.Process(
      "win32-x86-delete dirlink/a.txt\nwin32-x86-delete dirlink\\a.txt\n"
      "win32-x86-delete sub/inner/a.txt\nwin32-x86-delete sub\\inner\\a.txt\n"
      "win32-x86-delete dirlink\nwin32-x86-delete filelink\n"));
  // Reads the content, so a file that was emptied or replaced would fail as well as one that was
  // deleted.
  EXPECT_EQ(testing::ReadFileOrDie(root_ + "/outside/a.txt"), "keep");
  EXPECT_EQ(testing::ReadFileOrDie(Outside()), "keep");
  // The link is gone while its target above still has its text, so the delete acted on the link
  // itself.
  EXPECT_FALSE(FileExists("filelink"));
  EXPECT_EQ(MainLog(), std::string(kWin32Listing) + kFallbackLine);
  EXPECT_TRUE(interpreter_.world.view.events.empty());
}

// Bytes without ASCII letters, so that no line can hold a keyword, and
// without Ctrl-Z, which ends a text stream on Windows.
std::string Junk(size_t size) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20081214);
  std::string junk(size, '\0');
  for (char& c : junk) {
    unsigned char byte = static_cast<unsigned char>(random() & 0xFF);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        byte == 0x1A) {
      // Setting the top bit moves the byte out of ASCII: 0x41 becomes 0xC1 and 0x1A becomes 0x9A.
      // Newlines, NUL bytes and semicolons are left in, so the junk still breaks into lines of
      // many kinds.
      byte |= 0x80;
    }
    c = static_cast<char>(byte);
  }
  return junk;
}

// The first line shows that reading began properly, and "run tail", where present, that it got to
// the end. No row adds an update, so each body is read a second time by the fallback pass.
TEST(CommandFileBadInputTest, ReadsToTheEndActingOnDefinedLinesOnly) {
  struct Case {
    const char* name;
    std::string body;  // between a defined first line and the end
    std::string run;
  } cases[] = {
      {"10 MB of binary junk", Junk(10 * 1024 * 1024) + "\nrun tail\n", "tail"},
      {"NUL bytes", std::string(100000, '\0') + "\nrun tail\n", "tail"},
      {"a line of 100,000 characters",
       std::string(100000, 'x') + "\nrun tail\n", "tail"},
      {"only carriage returns", std::string(100000, '\r'), "unchanged"},
  };
  // The row of 100,000 letters is read as 97 full pieces of 1023 and a last one of 769, whose
  // newline lets "run tail" start a piece of its own. The row of carriage returns has no such
  // tail, so its run text must stay unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Interpreter interpreter;
    EXPECT_TRUE(interpreter.Process("server-fallback head\n" + c.body));
    EXPECT_EQ(interpreter.run.fallback_server_spec, "head");
    EXPECT_EQ(interpreter.run.run_command, c.run);
    EXPECT_EQ(interpreter.run.updates.count, 0);
    EXPECT_EQ(interpreter.servers.count, 0);
    EXPECT_TRUE(interpreter.world.view.events.empty());
    EXPECT_EQ(interpreter.world.MainLog(),
              std::string(kWin32Listing) + kFallbackLine);
  }
}

// Stands in for what the entry point registers: the named logs close at a
// normal exit. The marker on stderr tells the parent that the exit handlers
// ran; the folder goes with the interpreter.
Interpreter* interpreter_at_exit = nullptr;

// The marker is written only after the logs are closed, so seeing it means that step was finished.
// The interpreter goes last because the logs belong to it.
void CloseAtExit() {
  interpreter_at_exit->world.log.named.CloseAll();
  std::fputs("named logs closed", stderr);
  delete interpreter_at_exit;
}

// Runs in the child process of the death test and does not return: it ends either inside
// ProcessCommandFile or at the _Exit below.
void ProcessFatalFileWithNativeProcess() {
  // On the heap because a normal exit does not destroy the local variables of functions still
  // running; the exit handler deletes it instead.
  interpreter_at_exit = new Interpreter;
  Interpreter& interpreter = *interpreter_at_exit;
  // Registered after the pointer is set, since the handler uses it unchecked.
  std::atexit(CloseAtExit);
  std::unique_ptr<Process> process = NewNativeProcess();
  // The interpreter's own reporter would throw on exit. This one shares its log, view and halt but
  // ends the process for real.
  Reporter reporter(interpreter.world.log, interpreter.world.view,
                    interpreter.world.halt, *process);
  CommandFileContext context{*interpreter.world.files,
                             *interpreter.world.sockets,
                             reporter,
                             interpreter.servers,
                             interpreter.run,
                             kWin32,
                             OwnFilesOfTest()};
  WriteFileOrDie(kFileName, "fatal Goodbye\nrun after\n");
  ProcessCommandFile(context, kFileName);
  std::fputs("returned", stderr);
  // Reached only if the fatal line came back. _Exit runs no exit handlers, so the marker is
  // missing, and code 3 cannot be mistaken for the expected 1.
  std::_Exit(3);
}

// Both the exit code and the marker on stderr must match. An exit with code 1 that skipped the
// handlers would leave the named logs unclosed and fail here.
TEST(CommandFileDeathTest, FatalEndsTheProcessNormallyWithCode1) {
  EXPECT_EXIT(ProcessFatalFileWithNativeProcess(), ::testing::ExitedWithCode(1),
              "named logs closed");
}

}  // namespace
}  // namespace tarvolen
