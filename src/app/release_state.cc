/*
 * Turns the release records into text and back, strictly enough that a text which parses is
 * written out again byte for byte. A read goes through ReadRecord to a parser that hands out its
 * result only once the whole text has passed; a write formats the text and gives it to
 * WriteRecord. Both records share ParsePathLine, so they accept the same paths and serials. An
 * unreadable file and a malformed one look alike to callers.
 */
#include "app/release_state.h"

#include <memory>
#include <utility>

#include "platform/files.h"
#include "trust/release_list.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr size_t kMaxText = 64 * 1024;
// Eighteen nines still fit in int64_t, whose largest value has 19 digits, so the sum in
// ParseSerial cannot overflow.
constexpr size_t kMaxDigits = 18;

bool ParseSerial(std::string_view text, int64_t* serial) {
  if (text.empty() || text.size() > kMaxDigits) return false;
  // Gives each serial one spelling: "0" passes, "012" does not.
  if (text.size() > 1 && text[0] == '0') return false;
  int64_t value = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  *serial = value;
  return true;
}

// One line "<path> <serial>" without its line feed.
bool ParsePathLine(std::string_view line, std::string* path, int64_t* serial) {
  // Splits at the first space, so a second one stays in the serial part, where ParseSerial refuses
  // it as no digit.
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, space);
  if (!IsReleasePath(name) || !ParseSerial(line.substr(space + 1), serial)) {
    return false;
  }
  *path = std::string(name);
  return true;
}

// The whole of a small file; false when it cannot be read or is too long.
bool ReadText(Files& files, const char* path, std::string* text) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return false;
  // One byte more than the limit, so that a longer file shows as size > kMaxText instead of
  // passing as a cut-off text.
  text->assign(kMaxText + 1, '\0');
  const size_t size = file->Read(text->data(), text->size());
  if (file->Failed() || size > kMaxText) return false;
  text->resize(size);
  return true;
}

// The record's text, from the temporary file when the record is missing.
bool ReadRecord(Files& files, const char* state, const char* temporary,
                std::string* text) {
  // A record that exists but is malformed is not replaced by the temporary file.
  return ReadText(files, files.Exists(state) ? state : temporary, text);
}

bool WriteRecord(Files& files, const char* state, const char* temporary,
                 const std::string& text) {
  std::unique_ptr<File> file = files.Open(temporary, "wb");
  if (file == nullptr) return false;
  const bool written = file->Write(text.data(), text.size()) == text.size();
  // Close comes first in the test so that it runs even after a short write, before the file is
  // deleted. Up to here the old record is untouched.
  if (!file->Close() || !written) {
    files.Delete(temporary);
    return false;
  }
  // From here until the move the new text is only in the temporary file, where ReadRecord looks
  // once the record is gone.
  files.Delete(state);
  return files.Move(temporary, state);
}

}  // namespace

bool ParsePathSerials(std::string_view text, PathSerials* serials) {
  PathSerials read;
  std::string last;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    std::string path;
    int64_t serial;
    if (!ParsePathLine(text.substr(0, end), &path, &serial)) return false;
    // Refuses equal paths as well as descending ones, so the emplace below always inserts.
    if (!read.empty() && path <= last) return false;
    last = path;
    read.emplace(std::move(path), serial);
    text.remove_prefix(end + 1);
  }
  *serials = std::move(read);
  return true;
}

std::string PathSerialsText(const PathSerials& serials) {
  std::string text;
  for (const auto& [path, serial] : serials) {
    text += path + " " + std::to_string(serial) + "\n";
  }
  return text;
}

PathSerials ReadPathSerials(Files& files) {
  std::string text;
  PathSerials serials;
  if (!ReadRecord(files, kPathSerialFile, kPathSerialTemporaryFile, &text) ||
      !ParsePathSerials(text, &serials)) {
    return {};
  }
  return serials;
}

bool WritePathSerials(Files& files, const PathSerials& serials) {
  return WriteRecord(files, kPathSerialFile, kPathSerialTemporaryFile,
                     PathSerialsText(serials));
}

std::optional<InstalledRelease> ReadInstalledRelease(Files& files) {
  std::string text;
  if (!ReadRecord(files, kReleaseFile, kReleaseTemporaryFile, &text) ||
      text.empty() || text.back() != '\n') {
    return std::nullopt;
  }
  // Takes off one line feed only: in "next/ 12\nbeta/ 3\n" the inner one stays in the serial part
  // and fails the digit check.
  text.pop_back();
  InstalledRelease release;
  if (!ParsePathLine(text, &release.path, &release.serial)) {
    return std::nullopt;
  }
  return release;
}

bool WriteInstalledRelease(Files& files, const InstalledRelease& release) {
  return WriteRecord(
      files, kReleaseFile, kReleaseTemporaryFile,
      release.path + " " + std::to_string(release.serial) + "\n");
}

void ForgetInstalledRelease(Files& files) {
  files.Delete(kReleaseFile);
  // A leftover temporary file would otherwise be read as the record, now that the record is gone.
  files.Delete(kReleaseTemporaryFile);
  files.Delete(kReleaseCommandFile);
  files.Delete(kReleaseManifestFile);
}

}  // namespace tarvolen
