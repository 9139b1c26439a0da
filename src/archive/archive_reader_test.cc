#include "archive/archive_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "archive/xxh64.h"
#include "tests/support/fakes.h"
#include "tests/support/faulty_files.h"
#include "tests/support/hostile_names.h"
#include "tests/support/symbolic_link.h"
#include "util/path_guard.h"

namespace tarvolen {
namespace {

// Non-throwing array allocations of at least this many bytes fail while a
// FailingLargeAllocations is alive; 0: none fail. The test binary runs its
// tests one at a time, so one process-wide setting serves.
size_t failing_allocation_size = 0;

// Sets the limit for its scope. The destructor puts back 0, not an earlier value, so two of these
// must not be nested: the end of the inner one would switch off the outer one's failures.
class FailingLargeAllocations {
 public:
  explicit FailingLargeAllocations(size_t size) {
    failing_allocation_size = size;
  }
  ~FailingLargeAllocations() { failing_allocation_size = 0; }
};

}  // namespace
}  // namespace tarvolen

// Replaces the non-throwing array allocation of the test binary, so that the
// reader's out-of-memory path can be reached.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  // The test for 0 is needed because any size is at least 0: without it, every such allocation
  // would fail by default.
  if (tarvolen::failing_allocation_size != 0 &&
      size >= tarvolen::failing_allocation_size) {
    return nullptr;
  }
  try {
    // Takes the memory from the throwing form, so the ordinary delete[] can free it. No exception
    // may leave this noexcept function, or the process would end, so bad_alloc becomes null.
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorld;
using testing::FileExists;
using testing::ReadFile;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WorkerHalted;

constexpr char kUpdateName[] = "Data\\Pack.bin";
// A literal independent of kArchiveMagic: changing the format constant alone makes these tests
// fail.
constexpr char kMagic[] = "Tarvole2";
constexpr char kExecutable[] = "Game.exe";

// The own files of a launcher running as kExecutable while it extracts
// "archive.qar".
OwnFiles OwnFilesOfTest() {
  OwnFiles own;
  own.executables = {kExecutable};
  own.archive = "archive.qar";
  return own;
}

// Payload pieces, written out field by field so that malformed archives can
// be made as easily as good ones.
std::string Name(const std::string& name) {
  std::string field = name;
  // Pads with NULs to the fixed field width. A name of exactly 128 bytes keeps no NUL at all, a
  // longer one would be cut, and Name("") gives the all-NUL field that ends an archive.
  field.resize(128, '\0');
  return field;
}

std::string Hex8(size_t value) {
  char field[9];
  // Upper case matters: the reader does not take "a" for ten, as the case "size 0000000a is 49"
  // shows. Hex8(300000) is "000493E0".
  std::snprintf(field, sizeof(field), "%08X", static_cast<unsigned>(value));
  return field;
}

// No unpacked size follows the method here, because the reader goes straight from "raw " to the
// data.
std::string Raw(const std::string& name, const std::string& data) {
  return Name(name) + Hex8(data.size()) + "raw " + data;
}

// `unpacked_size` is passed apart from the data, so a test can declare a false one; the stored
// size is taken from `stored` and fits it.
std::string Packed(const std::string& name, const std::string& method,
                   const std::string& stored, size_t unpacked_size) {
  return Name(name) + Hex8(stored.size()) + method + Hex8(unpacked_size) +
         stored;
}

std::string Zlib(const std::string& data) {
  // compressBound gives room for the worst case, and compress then puts the true length into
  // `length`. Without the cut to that length, the stored size would count unused bytes at the end.
  uLongf length = compressBound(data.size());
  std::string out(length, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &length,
                     reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  out.resize(length);
  return out;
}

std::string Bzip(const std::string& data) {
  // The bzip2 library wants 1 percent plus 600 bytes of spare room. The extra byte covers the
  // division rounding down, as with 150 bytes, where 1.5 becomes 1.
  unsigned int length = data.size() + data.size() / 100 + 601;
  std::string out(length, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length,
                                     const_cast<char*>(data.data()),
                                     data.size(), 9, 0, 0),
            BZ_OK);
  out.resize(length);
  return out;
}

std::string Text(size_t size) {
  std::string text;
  while (text.size() < size)
    text += "line " + std::to_string(text.size()) + "\n";
  text.resize(size);
  return text;
}

// Files of the platform whose entry files record, in one list for all, each
// call to make one executable and each close, by entry name.
class MarkingFiles final : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override {
    std::unique_ptr<File> file = target().CreateInGameFolder(path, options);
    if (file == nullptr) return nullptr;
    return std::make_unique<RecordingFile>(std::move(file), path, events);
  }

  // The files handed out hold a reference to this list, so this object must outlive them; one
  // shared list also keeps the order of calls across entries.
  std::vector<std::string> events;

 private:
  class RecordingFile final : public FileWrapper {
   public:
    RecordingFile(std::unique_ptr<File> file, std::string name,
                  std::vector<std::string>& events)
        : FileWrapper(std::move(file)),
          name_(std::move(name)),
          events_(events) {}
    bool MakeExecutable() override {
      events_.push_back("executable " + name_);
      return FileWrapper::MakeExecutable();
    }
    bool Close() override {
      // Recorded before the real close, so even a close that fails is listed. A file destroyed
      // without Close leaves no event.
      events_.push_back("close " + name_);
      return FileWrapper::Close();
    }

   private:
    std::string name_;
    std::vector<std::string>& events_;
  };
};

class ArchiveReaderTest : public ::testing::Test {
 protected:
  void WriteArchivePayload(const std::string& payload) {
    SecureFileWriter writer(*world_.files, ArchiveKey(kUpdateName).c_str());
    ASSERT_TRUE(writer.Open("archive.qar"));
    ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
    ASSERT_TRUE(writer.Finish());
  }

  // The result may outlive the extractor because it is null or a string literal. The extractor is
  // gone on return, so no entry file is still open when a test looks at the folder.
  const char* Extract(const char* update_name = kUpdateName) {
    ArchiveExtractor extractor(*world_.files, world_.reporter, "archive.qar",
                               update_name, OwnFilesOfTest());
    return extractor.ExtractArchive();
  }

  ScopedTempDir dir_;
  FakeWorld world_;
};

// Some results follow from how fields are read. In "0000000a" the lower-case digit counts as its
// distance from '0', 97 - 48 = 49. "05F5E100" is exactly 100000000, so it passes the limit, and
// the three bytes behind it end as "Unexpected EOF". A payload that stops inside a name still
// gives the name "abc"; the fields after it are empty, and an empty method is a bad type. An
// unpacked size above the real one is accepted, one below it fails.
TEST(ExtractArchiveTest, Cases) {
  const std::string magic = kMagic;
  const std::string end = Name("");
  const std::string text = Text(300000);  // spans many payload blocks
  struct Case {
    const char* what;
    std::string payload;
    const char* result;  // null: success
    std::map<std::string, std::string> files;
  } cases[] = {
      {"empty payload", "", "Bad File ID", {}},
      {"magic in other case", "tarvole2" + end, "Bad File ID", {}},
      {"magic cut short", "Tarvole", "Bad File ID", {}},
      {"magic only", magic, nullptr, {}},
      {"end name, then anything", magic + end + Raw("after", "x"), nullptr, {}},
      {"raw entries",
       magic + Raw("a.txt", "hello") + Raw("empty", "") + end,
       nullptr,
       {{"a.txt", "hello"}, {"empty", ""}}},
      {"no end name", magic + Raw("a.txt", "hi"), nullptr, {{"a.txt", "hi"}}},
      {"entry in a directory, \\ as separator",
       magic + Raw("sub\\file", "in sub") + end,
       nullptr,
       {{"sub/file", "in sub"}}},
      {"multi-block entries",
       magic + Raw("raw.txt", text.substr(0, 5000)) +
           Packed("zlib.txt", "zlib", Zlib(text), text.size()) +
           Packed("bzip.txt", "bzip", Bzip(text), text.size()) + end,
       nullptr,
       {{"raw.txt", text.substr(0, 5000)},
        {"zlib.txt", text},
        {"bzip.txt", text}}},
      {"name of 128 bytes without NUL",
       magic + Raw(std::string(128, 'n'), "x") + end,
       nullptr,
       {{std::string(128, 'n'), "x"}}},
      {"size 0000000A",
       magic + Name("ten") + "0000000A" + "raw " + "0123456789" + end,
       nullptr,
       {{"ten", "0123456789"}}},
      {"size 0000000a is 49",
       magic + Name("49") + "0000000a" + "raw " + text.substr(0, 49) + end,
       nullptr,
       {{"49", text.substr(0, 49)}}},
      {"size 0x00000A is 0",
       magic + Name("zero") + "0x00000A" + "raw " + end,
       nullptr,
       {{"zero", ""}}},
      {"size 05F5E100 is accepted",
       magic + Name("big") + "05F5E100" + "raw " + "abc",
       "Unexpected EOF",
       {{"big", ""}}},
      {"size 05F5E101 is too big",
       magic + Raw("first", "1") + Name("big") + "05F5E101" + "raw " + "abc",
       "Bad file size",
       {{"first", "1"}, {"big", ""}}},
      {"unpacked size too big",
       magic + Packed("big", "zlib", Zlib("abc"), 100000001),
       "Bad file size",
       {{"big", ""}}},
      {"ZLIB in capitals",
       magic + Packed("z", "ZLIB", Zlib("zz"), 2) + end,
       nullptr,
       {{"z", "zz"}}},
      {"bzip in mixed case",
       magic + Packed("b", "BzIp", Bzip("bb"), 2) + end,
       nullptr,
       {{"b", "bb"}}},
      {"RAW in capitals",
       magic + Raw("first", "1") + Name("raw") + Hex8(1) + "RAW " + "x" + end,
       "Bad Compression Type",
       {{"first", "1"}, {"raw", ""}}},
      {"unknown method",
       magic + Name("lzma") + Hex8(1) + "lzma" + Hex8(1) + "x",
       "Bad Compression Type",
       {{"lzma", ""}}},
      {"name cut short by the end of the payload",
       magic + "abc",
       "Bad Compression Type",
       {{"abc", ""}}},
      {"raw data cut short",
       magic + Name("cut") + Hex8(10) + "raw " + "0123",
       "Unexpected EOF",
       {{"cut", ""}}},
      {"zlib data cut short",
       magic + Name("cut") + Hex8(Zlib(text).size()) + "zlib" +
           Hex8(text.size()) + Zlib(text).substr(0, 100),
       "Unexpected EOF",
       {{"cut", ""}}},
      {"zlib inflating to more than declared",
       magic + Packed("z", "zlib", Zlib("hello world"), 5) + end,
       "Invalid compressed data",
       {{"z", ""}}},
      {"zlib inflating to less than declared",
       magic + Packed("z", "zlib", Zlib("hello world"), 100) + end,
       nullptr,
       {{"z", "hello world"}}},
      {"zlib garbage",
       magic + Packed("z", "zlib", "not zlib data", 100) + end,
       "Invalid compressed data",
       {{"z", ""}}},
      {"bzip unpacking to more than declared",
       magic + Packed("b", "bzip", Bzip("hello world"), 5) + end,
       "Invalid bzip2 data",
       {{"b", ""}}},
      {"bzip unpacking to less than declared",
       magic + Packed("b", "bzip", Bzip("hello world"), 100) + end,
       nullptr,
       {{"b", "hello world"}}},
      {"bzip garbage",
       magic + Packed("b", "bzip", "not bzip2 data", 100) + end,
       "Invalid bzip2 data",
       {{"b", ""}}},
  };
  // Replacing, each file of the case stands there before ("old"): the
  // failing entry (the one left empty otherwise) keeps it, and no temporary
  // file stays.
  for (bool replace : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (replace ? ", replacing" : ""));
      ScopedTempDir case_dir;
      FakeWorld world;
      // Has to exist beforehand: these options make no folders, so without it "sub\file" would be
      // a fatal stop.
      fs::create_directory("sub");
      std::map<std::string, std::string> expected = c.files;
      for (auto& [path, contents] : expected) {
        if (!replace) break;
        testing::WriteFileOrDie(path, "old");
        // In a case that fails, only the failing entry may be listed as empty. One extracted as
        // empty would be taken for it here and expected to stay "old".
        if (c.result != nullptr && contents.empty()) contents = "old";
      }
      {
        SecureFileWriter writer(*world.files, ArchiveKey(kUpdateName).c_str());
        ASSERT_TRUE(writer.Open("archive.qar"));
        ASSERT_TRUE(writer.Write(c.payload.data(), c.payload.size()));
        ASSERT_TRUE(writer.Finish());
      }
      const char* result;
      {
        // Ends before the folder is listed, so that the listing shows what is left once the
        // extractor has let go of its files.
        ArchiveExtractor extractor(*world.files, world.reporter, "archive.qar",
                                   kUpdateName, OwnFilesOfTest(),
                                   {.replace_on_close = replace});
        result = extractor.ExtractArchive();
      }
      EXPECT_STREQ(result, c.result);
      std::map<std::string, std::string> found;
      for (const auto& entry : fs::recursive_directory_iterator(".")) {
        std::string path =
            entry.path().lexically_relative(".").generic_string();
        // Leaves out two files that no entry names, so that `found` holds what extraction made or
        // kept. A leftover temporary file would turn up here and fail the comparison.
        if (entry.is_regular_file() && path != "archive.qar" &&
            path != "tessary.bug") {
          found[path] = ReadFileOrDie(path);
        }
      }
      EXPECT_EQ(found, expected);
    }
  }
}

TEST_F(ArchiveReaderTest, EntriesThatCannotBeAllocatedAreOutOfMemory) {
  // Each entry declares the largest size; a 1 MiB allocation already fails.
  const std::string max = "05F5E100";
  struct Case {
    const char* what;
    std::string entry;
  } cases[] = {
      {"raw data", Name("raw") + max + "raw " + "abc"},
      {"zlib output", Name("zlib") + Hex8(3) + "zlib" + max + "abc"},
      {"bzip input", Name("bzip") + max + "bzip" + Hex8(3) + "abc"},
  };
  for (const Case& c : cases) {
    WriteArchivePayload(kMagic + Raw("first", "1") + c.entry);
    // Starts after the archive is written, so that only the extraction meets the failures. The
    // limit lets the 1-byte data of "first" through and stops the 100000000-byte buffers.
    FailingLargeAllocations failing(1 << 20);
    EXPECT_STREQ(Extract(), "Out of memory") << c.what;
  }
  EXPECT_EQ(ReadFileOrDie("first"), "1");
  // BeginEntry created this file before the buffers were asked for, and without replacing it stays
  // behind empty.
  EXPECT_EQ(ReadFileOrDie("bzip"), "");
}

// A valid archive made longer by a hole after its end (which the reader
// ignores): from 2 GiB on, the file is refused before its payload is read,
// also where a 32-bit position would wrap to a small size.
TEST_F(ArchiveReaderTest, FilesOf2GiBOrMoreAreBadFileSize) {
  // One byte below the limit still extracts. As signed 32-bit numbers, 3 GiB would be negative and
  // 4 GiB + 500 would wrap to 500; both would slip under the limit, so the size has to be compared
  // in 64 bits.
  struct Case {
    int64_t size;
    const char* result;
  } cases[] = {
      {(int64_t{1} << 31) - 1, nullptr},
      {int64_t{1} << 31, "Bad file size"},
      {int64_t{3} << 30, "Bad file size"},
      {(int64_t{1} << 32) + 500, "Bad file size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    WriteArchivePayload(kMagic + Raw("entry.txt", "data") + Name(""));
    testing::GrowFileOrDie("archive.qar", c.size);
    // The first case extracts this file and the later ones must not, so one left from an earlier
    // round would spoil the check below.
    fs::remove("entry.txt");
    EXPECT_STREQ(Extract(), c.result);
    EXPECT_EQ(FileExists("entry.txt"), c.result == nullptr);
  }
}

TEST_F(ArchiveReaderTest, KeyIsTheWholeUpdateNameInAnyCase) {
  WriteArchivePayload(kMagic + Raw("a", "b"));
  EXPECT_STREQ(Extract("DATA\\PACK.BIN"), nullptr);
  // A wrong key has no error of its own: the payload decrypts to something other than the magic,
  // and the magic check fails.
  EXPECT_STREQ(Extract("pack"), "Bad File ID");  // the archive's name part
}

TEST_F(ArchiveReaderTest, StatusNamesEachEntry) {
  WriteArchivePayload(kMagic + Raw("a.txt", "1") + Raw("b.txt", "2"));
  EXPECT_STREQ(Extract(), nullptr);
  EXPECT_EQ(world_.view.Text(kControlStatus), "Extracting - b.txt");
  EXPECT_EQ(world_.MainLog(), "Extracting - a.txt\nExtracting - b.txt\n");
}

// Archives carry no modes: programs are told by their first bytes, and
// marked on their open file before it is closed.
TEST_F(ArchiveReaderTest, ProgramsAreMadeExecutableBeforeTheyAreClosed) {
  MarkingFiles files(*world_.files);
  // The data lie on both sides of each limit: "#!" alone is enough for a script, "#" is not, and
  // "\x7f" with "EL" is one byte short of the ELF magic. The literals are split after "\x7f"
  // because a hex escape takes in all the hex digits that follow it, and 'E' is one.
  WriteArchivePayload(kMagic + Raw("run.sh", "#!/bin/sh\necho\n") +
                      Raw("tool", std::string("\x7f"
                                              "ELF\x01\x01",
                                              6)) +
                      Raw("bang", "#!") + Raw("hash", "#") +
                      Raw("short",
                          "\x7f"
                          "EL") +
                      Raw("one", "x") + Raw("empty", "") + Name("bad") +
                      Hex8(1) + "RAW " + "x");
  ArchiveExtractor extractor(files, world_.reporter, "archive.qar", kUpdateName,
                             OwnFilesOfTest());
  EXPECT_STREQ(extractor.ExtractArchive(), "Bad Compression Type");
  // "close bad" shows that EndEntry also runs for an entry that failed before its data came. It is
  // not marked, since BeginEntry forgets the first bytes of the entry before it.
  EXPECT_EQ(files.events,
            (std::vector<std::string>{
                "executable run.sh", "close run.sh", "executable tool",
                "close tool", "executable bang", "close bang", "close hash",
                "close short", "close one", "close empty", "close bad"}));
  EXPECT_EQ(ReadFileOrDie("run.sh"), "#!/bin/sh\necho\n");
  EXPECT_EQ(ReadFileOrDie("tool"), std::string("\x7f"
                                               "ELF\x01\x01",
                                               6));
}

TEST_F(ArchiveReaderTest, UnsafeOrUncreatableNamesAreFatal) {
  // Run from a folder inside the test folder, with the directories an
  // unguarded name would need, so that an escape would land where it shows.
  fs::create_directories("inner/a/b");
  // Where "C:" is no drive, this folder lets "C:\x" succeed if the name were not refused, so a
  // missing folder cannot hide a missing refusal.
  if (!fs::path("C:").has_root_name()) {
    fs::create_directories("inner/C:");  // an ordinary folder name here
  }
  fs::current_path("inner");
  std::string absolute = dir_.path() + "/escaped";
  std::string backslashed = absolute;
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  // The longer relative names go down into folders that exist and then climb one level too far.
  // "missing-dir/x" has nothing wrong in its form and fails because the extractor makes no folders
  // by default.
  const std::string names[] = {
      "../x",      "..\\x", "a\\..\\..\\x", "a/b/../../../x", absolute,
      backslashed, "C:\\x", "C:x",          "missing-dir/x",
  };
  for (const std::string& name : names) {
    WriteArchivePayload(kMagic + Raw("ok", "1") + Raw(name, "escaped"));
    EXPECT_THROW(Extract(), WorkerHalted) << name;
    EXPECT_EQ(world_.view.Text(kControlStatus),
              "Fatal: Unable to extract file: " + name);
    EXPECT_EQ(ReadFileOrDie("ok"), "1") << name;
  }
  std::vector<std::string> outside;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.is_regular_file()) {
      outside.push_back(
          entry.path().lexically_relative(dir_.path()).generic_string());
    }
  }
  std::sort(outside.begin(), outside.end());
  // Holds the archive and "ok" in the inner folder, and one file in the test folder that no entry
  // named. An escaped entry would add an item.
  EXPECT_EQ(outside, (std::vector<std::string>{"inner/archive.qar", "inner/ok",
                                               "tessary.bug"}));
}

// Files of the platform that record every path opened for writing.
class WriteRecordingFiles final : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override {
    // Recorded before the attempt, so that even a creation that fails counts as an opening.
    written.push_back(path);
    return target().CreateInGameFolder(path, options);
  }

  std::vector<std::string> written;
};

TEST_F(ArchiveReaderTest, NamesNoSiteMayGiveAreFatalAndNeverOpened) {
  std::vector<std::string> refused = testing::UnportableNames();
  for (const std::string& name : testing::OwnFileNames(kExecutable)) {
    refused.push_back(name);
  }
  // The archive's name is refused in another letter case too, and with "tmp" in front or ".blocks"
  // behind, alone or together.
  for (const char* name : {"archive.qar", "ARCHIVE.QAR", "archive.qar.blocks",
                           "TMParchive.qar", "tmpArchive.qar.Blocks"}) {
    refused.push_back(name);
  }
  WriteRecordingFiles files(*world_.files);
  for (const std::string& name : refused) {
    SCOPED_TRACE(PrintablePath(name));
    WriteArchivePayload(kMagic + Raw("ok", "1") + Raw(name, "refused"));
    files.written.clear();
    ArchiveExtractor extractor(files, world_.reporter, "archive.qar",
                               kUpdateName, OwnFilesOfTest());
    EXPECT_THROW(extractor.ExtractArchive(), WorkerHalted);
    EXPECT_EQ(files.written, std::vector<std::string>{"ok"});
    // The name shows as one plain line, so it cannot forge a log line.
    const std::string fatal =
        "Fatal: Unable to extract file: " + PrintablePath(name);
    EXPECT_EQ(world_.view.Text(kControlStatus), fatal);
    const std::string log = world_.MainLog();
    // The log must end with a newline, the message and a newline, hence the message's size plus 2.
    // The newline in front shows that the message begins a line of its own.
    EXPECT_EQ(log.substr(log.size() - fatal.size() - 2), "\n" + fatal + "\n");
  }
}

TEST_F(ArchiveReaderTest, NamesThatOnlyLookHostileAreExtractedAsBefore) {
  fs::create_directory("sub");
  std::string payload = kMagic;
  for (const std::string& name : testing::LookalikeNames()) {
    payload += Raw(name, "data of " + name);
  }
  WriteArchivePayload(payload + Name(""));
  EXPECT_STREQ(Extract(), nullptr);
  for (const std::string& name : testing::LookalikeNames()) {
    std::string contents;
    EXPECT_TRUE(ReadFile(name, &contents)) << name;
    EXPECT_EQ(contents, "data of " + name);
  }
}

// Links planted in the game folder (root/game) to root/outside, a folder,
// and to root/outside.txt, a file: the folder link "dirlink", the file link
// "filelink", and "sub/inner", a folder link in the middle of a path. No
// entry may write, create or mark anything outside; a link at the entry's
// own name is replaced by the entry's file.
TEST(ExtractArchiveLinkTest, PlantedLinksAreNeverFollowed) {
  const std::string program = "#!/bin/sh\necho\n";
  // A link inside the path stops the run. At the entry's own name the outcome depends on the link:
  // "filelink" is replaced by the entry's file, while "dirlink", which leads to a folder, is a
  // fatal stop.
  struct Case {
    std::string name;
    std::string data;
    bool extracted;  // false: the fatal stop
  } cases[] = {
      {"dirlink/t.txt", "written", false},
      {"dirlink\\new.txt", "created", false},
      {"dirlink/run.sh", program, false},
      {"sub/inner/t.txt", "written", false},
      {"sub\\inner\\new.txt", "created", false},
      {"dirlink", "over the folder", false},
      {"filelink", "written", true},
      {"filelink", program, true},
  };
  // Replacing, with the folders an entry needs made, the same holds.
  for (const Case& c : cases) {
    for (CreateOptions options :
         {CreateOptions{},
          CreateOptions{.make_folders = true, .replace_on_close = true}}) {
      SCOPED_TRACE(c.name + (options.replace_on_close ? ", replacing" : ""));
      ScopedTempDir root;
      fs::create_directories("outside");
      fs::create_directories("game/sub");
      testing::WriteFileOrDie("outside/t.txt", "keep");
      testing::WriteFileOrDie("outside.txt", "keep");
      // Compared again at the end: marking a program through the link would change these
      // permissions but not the contents, so the contents alone would not show it.
      const fs::perms modes = fs::status("outside.txt").permissions();
      fs::current_path("game");
      ASSERT_TRUE(testing::MakeSymbolicLink("../outside", "dirlink"));
      ASSERT_TRUE(testing::MakeSymbolicLink("../outside.txt", "filelink"));
      ASSERT_TRUE(testing::MakeSymbolicLink("../outside", "sub/inner"));
      FakeWorld world;
      {
        SecureFileWriter writer(*world.files, ArchiveKey(kUpdateName).c_str());
        const std::string payload =
            kMagic + Raw("ok", "1") + Raw(c.name, c.data) + Name("");
        ASSERT_TRUE(writer.Open("archive.qar"));
        ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
        ASSERT_TRUE(writer.Finish());
      }
      ArchiveExtractor extractor(*world.files, world.reporter, "archive.qar",
                                 kUpdateName, OwnFilesOfTest(), options);
      if (c.extracted) {
        EXPECT_STREQ(extractor.ExtractArchive(), nullptr);
        // A write through the link would pass this check as well. It is the unchanged
        // "../outside.txt" below that shows the link was replaced.
        EXPECT_EQ(ReadFileOrDie(c.name), c.data);
      } else {
        EXPECT_THROW(extractor.ExtractArchive(), WorkerHalted);
        EXPECT_EQ(world.view.Text(kControlStatus),
                  "Fatal: Unable to extract file: " + c.name);
      }
      EXPECT_EQ(ReadFileOrDie("ok"), "1");
      std::map<std::string, std::string> outside;
      for (const auto& entry : fs::directory_iterator("../outside")) {
        outside[entry.path().filename().string()] =
            ReadFileOrDie(entry.path().string());
      }
      EXPECT_EQ(outside,
                (std::map<std::string, std::string>{{"t.txt", "keep"}}));
      EXPECT_EQ(ReadFileOrDie("../outside.txt"), "keep");
      EXPECT_EQ(fs::status("../outside.txt").permissions(), modes);
    }
  }
}

TEST_F(ArchiveReaderTest, EntriesThatCannotBeWrittenWholeAreFatal) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::FullDeviceFiles files(*world_.files, "full.dat");
  // Large data fail in the write, small data when the file is closed.
  for (const std::string& data : {Text(100000), std::string("x")}) {
    WriteArchivePayload(kMagic + Raw("full.dat", data));
    ArchiveExtractor extractor(files, world_.reporter, "archive.qar",
                               kUpdateName, OwnFilesOfTest());
    EXPECT_THROW(extractor.ExtractArchive(), WorkerHalted) << data.size();
    EXPECT_EQ(world_.view.Text(kControlStatus),
              "Fatal: Unable to extract file: full.dat");
  }
}

// The same on every platform, with the disk's faults injected: the first
// entry fits, the second fails in its write or, buffered, at its close.
TEST_F(ArchiveReaderTest, AWriteCutShortOrLostAtCloseIsFatal) {
  using Shows = testing::FullDiskShows;
  // In the cases with 15 and 10, that number is how many bytes the disk takes. "first.dat" uses 10
  // of them, which leaves five for the second entry or none. A failed write and a failed close
  // must end in the same stop.
  struct Case {
    const char* what;
    testing::DiskFault fault;
  } cases[] = {
      {"the second write fails", {2, -1, Shows::kAtWrite}},
      {"the disk fills in the second entry", {0, 15, Shows::kAtWrite}},
      {"the disk is full before it", {0, 10, Shows::kAtWrite}},
      {"the second entry is lost at its close", {0, 15, Shows::kAtClose}},
  };
  WriteArchivePayload(kMagic + Raw("first.dat", "0123456789") +
                      Raw("second.dat", Text(1000)) + Raw("third.dat", "3"));
  for (const Case& c : cases) {
    for (const char* name : {"first.dat", "second.dat", "third.dat"}) {
      // Clears what earlier rounds left, so that a file found afterwards comes from this one. The
      // result is ignored, as the file may not be there.
      std::remove(name);
    }
    testing::FaultyFiles files(*world_.files, c.fault);
    ArchiveExtractor extractor(files, world_.reporter, "archive.qar",
                               kUpdateName, OwnFilesOfTest());
    EXPECT_THROW(extractor.ExtractArchive(), WorkerHalted) << c.what;
    EXPECT_EQ(world_.view.Text(kControlStatus),
              "Fatal: Unable to extract file: second.dat")
        << c.what;
    // The run stops at the failing entry: what was finished before it stays, and what comes after
    // it is never begun.
    EXPECT_EQ(ReadFileOrDie("first.dat"), "0123456789") << c.what;
    EXPECT_FALSE(FileExists("third.dat")) << c.what;
  }
}

// Replacing, an entry that cannot be written whole leaves the file it was
// to replace as it was, and no temporary file beside it.
TEST_F(ArchiveReaderTest, AReplacementCutShortLeavesTheOldFile) {
  using Shows = testing::FullDiskShows;
  // These fail in the write, where StopWithUnextractedEntry drops the open replacement before it
  // stops the run.
  const testing::DiskFault faults[] = {
      {2, -1, Shows::kAtWrite},
      {0, 15, Shows::kAtWrite},
      {0, 10, Shows::kAtWrite},
  };
  WriteArchivePayload(kMagic + Raw("first.dat", "0123456789") +
                      Raw("second.dat", Text(1000)) + Raw("third.dat", "3"));
  for (const testing::DiskFault& fault : faults) {
    SCOPED_TRACE(fault.capacity);
    testing::WriteFileOrDie("second.dat", "old");
    testing::FaultyFiles files(*world_.files, fault);
    ArchiveExtractor extractor(files, world_.reporter, "archive.qar",
                               kUpdateName, OwnFilesOfTest(),
                               {.replace_on_close = true});
    EXPECT_THROW(extractor.ExtractArchive(), WorkerHalted);
    EXPECT_EQ(world_.view.Text(kControlStatus),
              "Fatal: Unable to extract file: second.dat");
    // Entries are replaced one by one, not as a group: the first is already in place when the
    // second fails.
    EXPECT_EQ(ReadFileOrDie("first.dat"), "0123456789");
    EXPECT_EQ(ReadFileOrDie("second.dat"), "old");
    EXPECT_FALSE(FileExists("third.dat"));
    for (const auto& entry : fs::directory_iterator(".")) {
      // With position 0, rfind can match only at the very start, so it gives 0 just for names that
      // begin with "tvl", and such a name would be a leftover temporary file.
      EXPECT_NE(entry.path().filename().string().rfind("tvl", 0), 0u)
          << entry.path();
    }
  }
}

// Held, the entries wait in their temporary files, open, until the caller
// closes them; a fault the plain extractor would stop the run for, or one
// entry more than the holding takes, ends the holding and writes nothing
// more. Nothing is shown either way.
TEST_F(ArchiveReaderTest, HeldEntriesWaitInTheirTemporaryFiles) {
  const std::string three = kMagic + Raw("first.dat", "1") +
                            Raw("second.dat", "2") + Raw("third.dat", "3");
  struct Case {
    const char* what;
    std::string payload;
    size_t most;
    bool full_disk;
    size_t held;
    bool failed;
  } cases[] = {
      {"every entry held", three, 3, false, 3, false},
      {"one entry more than the holding takes", three, 2, false, 2, true},
      {"a name that may not be written",
       kMagic + Raw("first.dat", "1") + Raw("../second.dat", "2") +
           Raw("third.dat", "3"),
       3, false, 1, true},
      {"a full disk", three, 3, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchivePayload(c.payload);
    for (const char* name : {"first.dat", "second.dat", "third.dat"}) {
      testing::WriteFileOrDie(name, "old");
    }
    testing::FaultyFiles faulty(
        *world_.files,
        {0, c.full_disk ? 0 : -1, testing::FullDiskShows::kAtWrite});
    std::vector<ArchiveExtractor::HeldEntry> held;
    {
      ArchiveExtractor extractor(faulty, world_.reporter, "archive.qar",
                                 kUpdateName, OwnFilesOfTest(),
                                 {.replace_on_close = true});
      extractor.set_held(&held, c.most);
      EXPECT_EQ(extractor.ExtractArchive(), nullptr);
      EXPECT_EQ(extractor.holding_failed(), c.failed);
    }
    EXPECT_EQ(held.size(), c.held);
    EXPECT_EQ(world_.MainLog().find("Extracting"), std::string::npos);
    EXPECT_EQ(ReadFileOrDie("first.dat"), "old");
    int temporaries = 0;
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().filename().string().rfind("tvl", 0) == 0) ++temporaries;
    }
    EXPECT_EQ(temporaries, static_cast<int>(held.size()));
    for (ArchiveExtractor::HeldEntry& entry : held) {
      EXPECT_TRUE(entry.file->Close()) << entry.name;
    }
    EXPECT_EQ(ReadFileOrDie("first.dat"), held.empty() ? "old" : "1");
  }
}

// Keeps the entries named in `kept` and records what it was asked and
// told, by entry name.
class KeepingFilter final : public EntryFilter, public WrittenEntryObserver {
 public:
  explicit KeepingFilter(std::set<std::string> kept) : kept_(std::move(kept)) {}
  bool MustWrite(const char* name, const StoredEntry& stored) override {
    asked[name] = stored;
    return kept_.count(name) == 0;
  }
  void EntryWritten(const char* name, const StoredEntry& stored) override {
    written[name] = stored;
  }

  std::map<std::string, StoredEntry> asked;
  std::map<std::string, StoredEntry> written;

 private:
  const std::set<std::string> kept_;
};

// With a filter, each entry is asked about with its stored length and the
// Xxh64 of its stored (packed) bytes once they are read; an entry kept is
// neither unpacked nor opened, nor shown, and its file stays as it was.
TEST_F(ArchiveReaderTest, AFilterChoosesTheEntriesWrittenByTheirStoredBytes) {
  const std::string packed = Zlib(Text(3000));
  const std::string bad_zlib = "not zlib at all";
  WriteArchivePayload(kMagic + Raw("raw.txt", "raw bytes") +
                      Packed("packed.txt", "zlib", packed, 3000) +
                      Packed("kept.txt", "zlib", bad_zlib, 50) +
                      Raw("new.txt", "new"));
  testing::WriteFileOrDie("kept.txt", "as it was");
  testing::WriteFileOrDie("raw.txt", "old");
  KeepingFilter filter({"kept.txt"});
  ArchiveExtractor extractor(*world_.files, world_.reporter, "archive.qar",
                             kUpdateName, OwnFilesOfTest(),
                             {.replace_on_close = true});
  extractor.set_filter(&filter);
  extractor.set_observer(&filter);
  EXPECT_STREQ(extractor.ExtractArchive(), nullptr);
  auto stored = [](const std::string& bytes) {
    return StoredEntry{static_cast<int64_t>(bytes.size()),
                       Xxh64(bytes.data(), bytes.size())};
  };
  const std::map<std::string, StoredEntry> all = {
      {"raw.txt", stored("raw bytes")},
      {"packed.txt", stored(packed)},
      {"kept.txt", stored(bad_zlib)},
      {"new.txt", stored("new")}};
  EXPECT_EQ(filter.asked, all);
  std::map<std::string, StoredEntry> written = all;
  written.erase("kept.txt");
  EXPECT_EQ(filter.written, written);
  EXPECT_EQ(ReadFileOrDie("raw.txt"), "raw bytes");
  EXPECT_EQ(ReadFileOrDie("packed.txt"), Text(3000));
  EXPECT_EQ(ReadFileOrDie("kept.txt"), "as it was");
  EXPECT_EQ(world_.MainLog(),
            "Extracting - raw.txt\nExtracting - packed.txt\n"
            "Extracting - new.txt\n");
}

// With a filter an entry is created only once its data are read: one that
// fails before leaves no file, and a refused name still stops the run
// before its data are read.
TEST_F(ArchiveReaderTest, AFilteredEntryThatFailsIsNeverCreated) {
  KeepingFilter filter({});
  WriteArchivePayload(kMagic + Raw("first.txt", "1") + Name("cut.txt") +
                      Hex8(10) + "raw " + "short");
  {
    ArchiveExtractor extractor(*world_.files, world_.reporter, "archive.qar",
                               kUpdateName, OwnFilesOfTest(),
                               {.replace_on_close = true});
    extractor.set_filter(&filter);
    EXPECT_STREQ(extractor.ExtractArchive(), "Unexpected EOF");
  }
  EXPECT_EQ(ReadFileOrDie("first.txt"), "1");
  EXPECT_FALSE(FileExists("cut.txt"));
  EXPECT_EQ(filter.asked.count("cut.txt"), 0u);
  WriteArchivePayload(kMagic + Raw("../escape.txt", "x"));
  ArchiveExtractor extractor(*world_.files, world_.reporter, "archive.qar",
                             kUpdateName, OwnFilesOfTest(),
                             {.replace_on_close = true});
  extractor.set_filter(&filter);
  EXPECT_THROW(extractor.ExtractArchive(), WorkerHalted);
  EXPECT_EQ(filter.asked.count("../escape.txt"), 0u);
  EXPECT_EQ(world_.view.Text(kControlStatus),
            "Fatal: Unable to extract file: ../escape.txt");
}

// Records, by entry name, each entry operation and each entry read ahead
// with the room it declares.
class RecordingReader final : public ArchiveReader {
 public:
  RecordingReader(FakeWorld& world)
      : ArchiveReader(*world.files, world.reporter, "archive.qar",
                      kUpdateName) {}
  void BeginEntry(const char* name) override {
    current_ = name;
    events.push_back("begin " + current_);
  }
  void WriteEntry(const unsigned char*, int count) override {
    events.push_back("write " + current_ + " " + std::to_string(count));
  }
  void EndEntry() override { events.push_back("end " + current_); }
  bool UnpackAhead(const char* name, const unsigned char*, int) override {
    events.push_back(std::string("ahead ") + name);
    held[name] = entry_size(name);
    return true;
  }

  std::function<int64_t(const std::string&)> entry_size;
  std::vector<std::string> events;
  std::map<std::string, int64_t> held;  // by name, once read

 private:
  std::string current_;
};

// The window behind the entry handed over: every packed entry is read
// ahead of its turn, and no more entries, nor bytes, are held than the
// window allows; the operations still come entry by entry, in order.
TEST_F(ArchiveReaderTest, EntriesAreReadAheadWithinTheWindow) {
  struct Case {
    const char* what;
    int entries;
    uint32_t declared;  // unpacked size each entry declares
  } cases[] = {
      {"more entries than the window holds",
       static_cast<int>(ArchiveReader::kEntriesAhead) + 5, 100},
      {"entries that declare much room", 4,
       static_cast<uint32_t>(ArchiveReader::kBytesAhead / 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string payload = kMagic;
    const std::string stored = Zlib("data");
    for (int i = 0; i < c.entries; ++i) {
      payload += Packed("e" + std::to_string(i), "zlib", stored, c.declared);
    }
    WriteArchivePayload(payload);
    RecordingReader reader(world_);
    reader.entry_size = [&](const std::string&) {
      return static_cast<int64_t>(stored.size()) + c.declared;
    };
    EXPECT_STREQ(reader.ExtractArchive(), nullptr);
    std::vector<std::string> handed_over;
    std::set<std::string> held;
    int64_t held_bytes = 0;
    size_t most_held = 0;
    for (const std::string& event : reader.events) {
      const std::string name = event.substr(event.find(' ') + 1);
      if (event.rfind("ahead ", 0) == 0) {
        EXPECT_LT(held_bytes, ArchiveReader::kBytesAhead) << event;
        held.insert(name);
        held_bytes += reader.held[name];
        most_held = std::max(most_held, held.size());
      } else if (event.rfind("end ", 0) == 0) {
        EXPECT_EQ(held.erase(name), 1u) << event << " was not read ahead";
        held_bytes -= reader.held[name];
      } else {
        handed_over.push_back(event);
      }
    }
    EXPECT_LE(most_held, ArchiveReader::kEntriesAhead);
    EXPECT_GT(most_held, 1u) << "nothing was read ahead";
    std::vector<std::string> expected;
    for (int i = 0; i < c.entries; ++i) {
      expected.push_back("begin e" + std::to_string(i));
      expected.push_back("write e" + std::to_string(i) + " 4");
    }
    EXPECT_EQ(handed_over, expected);
  }
}

// Entries of every kind and size, some far larger than the others, so
// that their unpacking ends in another order than the archive's: each is
// written whole, and each is shown and closed once, in archive order.
TEST_F(ArchiveReaderTest, EntriesAreWrittenAndShownInArchiveOrder) {
  std::string payload = kMagic;
  std::map<std::string, std::string> contents;
  std::vector<std::string> order;
  for (int i = 0; i < 45; ++i) {
    const std::string name = "entry" + std::to_string(i) + ".dat";
    const std::string data = Text(i % 7 == 0 ? 400000 + i : 10 + i);
    switch (i % 3) {
      case 0:
        payload += Packed(name, "zlib", Zlib(data), data.size());
        break;
      case 1:
        payload += Packed(name, "bzip", Bzip(data), data.size());
        break;
      default:
        payload += Raw(name, data);
    }
    contents[name] = data;
    order.push_back(name);
  }
  WriteArchivePayload(payload);
  MarkingFiles files(*world_.files);
  ArchiveExtractor extractor(files, world_.reporter, "archive.qar", kUpdateName,
                             OwnFilesOfTest());
  EXPECT_STREQ(extractor.ExtractArchive(), nullptr);
  std::string lines;
  std::vector<std::string> closes;
  for (const std::string& name : order) {
    EXPECT_EQ(ReadFileOrDie(name), contents[name]) << name;
    lines += "Extracting - " + name + "\n";
    closes.push_back("close " + name);
  }
  EXPECT_EQ(world_.MainLog(), lines);
  EXPECT_EQ(files.events, closes);
}

// When several entries fail, the first in archive order decides, as if
// they were read one by one: the entries before it are written, it is
// shown (its file left empty, or its stop made), and nothing after it is
// created or shown, however far their unpacking had come.
TEST_F(ArchiveReaderTest, TheFirstFailingEntryInArchiveOrderDecides) {
  const std::string big = Text(300000);
  const std::string good = Packed("good.dat", "zlib", Zlib(big), big.size());
  const std::string bad_zlib = Packed("bad.zlib", "zlib", "not zlib", 50);
  const std::string bad_bzip = Packed("bad.bzip", "bzip", "not bzip", 50);
  const std::string after = Packed("after.dat", "zlib", Zlib("after"), 5);
  struct Case {
    const char* what;
    std::string entries;
    const char* result;  // null: a fatal stop
    const char* failing;
    testing::DiskFault fault;
  } cases[] = {
      {"bad zlib before bad bzip",
       bad_zlib + after + bad_bzip,
       "Invalid compressed data",
       "bad.zlib",
       {}},
      {"bad bzip before bad zlib",
       bad_bzip + bad_zlib + after,
       "Invalid bzip2 data",
       "bad.bzip",
       {}},
      {"bad data before a bad method",
       bad_zlib + after + Name("m.dat") + Hex8(1) + "RAW " + "x",
       "Invalid compressed data",
       "bad.zlib",
       {}},
      {"a bad method before bad data",
       Name("m.dat") + Hex8(1) + "RAW " + "x" + bad_zlib + after,
       "Bad Compression Type",
       "m.dat",
       {}},
      {"bad data before a cut archive",
       bad_bzip + after + Name("cut.dat") + Hex8(100) + "raw " + "short",
       "Invalid bzip2 data",
       "bad.bzip",
       {}},
      {"a write that fails before bad data",
       Raw("w.dat", "written") + bad_zlib + after,
       nullptr,
       "w.dat",
       {3, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"good.dat", "bad.zlib", "bad.bzip", "after.dat",
                             "m.dat", "cut.dat", "w.dat"}) {
      std::remove(name);
    }
    const size_t logged = world_.MainLog().size();
    WriteArchivePayload(kMagic + good + good + c.entries);
    testing::FaultyFiles files(*world_.files, c.fault);
    ArchiveExtractor extractor(files, world_.reporter, "archive.qar",
                               kUpdateName, OwnFilesOfTest());
    if (c.result != nullptr) {
      EXPECT_STREQ(extractor.ExtractArchive(), c.result);
      EXPECT_EQ(ReadFileOrDie(c.failing), "");
    } else {
      EXPECT_THROW(extractor.ExtractArchive(), WorkerHalted);
      EXPECT_EQ(world_.view.Text(kControlStatus),
                std::string("Fatal: Unable to extract file: ") + c.failing);
    }
    EXPECT_EQ(ReadFileOrDie("good.dat"), big);
    EXPECT_FALSE(FileExists("after.dat"));
    const std::string log = world_.MainLog().substr(logged);
    EXPECT_EQ(log.substr(0, log.find("\nFatal")),
              std::string("Extracting - good.dat\nExtracting - good.dat\n"
                          "Extracting - ") +
                  c.failing + "\n");
  }
}

// Says no ahead to every entry, and yes in its turn.
class ChangingMindFilter final : public EntryFilter {
 public:
  bool MightWrite(const char*, const StoredEntry&) override { return false; }
  bool MustWrite(const char*, const StoredEntry&) override { return true; }
};

// An entry the filter thought ahead would stay as it is (an earlier entry
// may change that: one of the same name) is unpacked in its turn when the
// filter then chooses it.
TEST_F(ArchiveReaderTest, AnEntryNotUnpackedAheadIsUnpackedInItsTurn) {
  WriteArchivePayload(kMagic + Packed("a.txt", "zlib", Zlib("first"), 5) +
                      Packed("a.txt", "bzip", Bzip("second"), 6));
  ChangingMindFilter filter;
  ArchiveExtractor extractor(*world_.files, world_.reporter, "archive.qar",
                             kUpdateName, OwnFilesOfTest(),
                             {.replace_on_close = true});
  extractor.set_filter(&filter);
  EXPECT_STREQ(extractor.ExtractArchive(), nullptr);
  EXPECT_EQ(ReadFileOrDie("a.txt"), "second");
  EXPECT_EQ(world_.MainLog(), "Extracting - a.txt\nExtracting - a.txt\n");
}

}  // namespace
}  // namespace tarvolen
