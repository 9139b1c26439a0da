/*
 * Gives the installation a 64-bit number that stays the same between runs and decides from it
 * whether a staged release is taken. InstallationId reads the kept file first; when that cannot be
 * opened, read or parsed, it draws two 32-bit words and writes them out through a temporary file.
 * The parser accepts exactly what InstallationIdText produces, so a number survives the round trip
 * unchanged.
 */
#include "app/installation_id.h"

#include <memory>

#include "platform/clock.h"
#include "platform/files.h"
#include "report/reporter.h"

namespace tarvolen {

namespace {

constexpr size_t kDigits = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

// 32 bits from the random source.
uint64_t RandomWord(Clock& clock) {
  return static_cast<uint64_t>(clock.RandomFraction() * 4294967296.0) &
         0xffffffffu;
}

bool WriteKept(Files& files, uint64_t id) {
  const std::string text = InstallationIdText(id);
  std::unique_ptr<File> file = files.Open(kInstallationIdTemporaryFile, "wb");
  if (file == nullptr) return false;
  const bool written = file->Write(text.data(), text.size()) == text.size();
  if (!file->Close() || !written) {
    files.Delete(kInstallationIdTemporaryFile);
    return false;
  }
  // The old file goes only once the new text is fully written and closed. If the move then fails,
  // no number is kept and the next run draws another.
  files.Delete(kInstallationIdFile);
  return files.Move(kInstallationIdTemporaryFile, kInstallationIdFile);
}

}  // namespace

bool ParseInstallationId(std::string_view text, uint64_t* id) {
  if (text.size() != kDigits + 1 || text.back() != '\n') return false;
  uint64_t value = 0;
  for (size_t i = 0; i < kDigits; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  *id = value;
  return true;
}

std::string InstallationIdText(uint64_t id) {
  std::string text(kDigits, '0');
  for (size_t i = kDigits; i-- > 0; id >>= 4) text[i] = kHexDigits[id & 15];
  return text + "\n";
}

uint64_t InstallationId(Files& files, Clock& clock, Reporter& reporter) {
  if (std::unique_ptr<File> file = files.Open(kInstallationIdFile, "rb")) {
    // One byte more than the valid 17, so that a longer file reads as 18 and is refused.
    char text[kDigits + 2];
    const size_t size = file->Read(text, sizeof(text));
    uint64_t id;
    if (!file->Failed() && ParseInstallationId({text, size}, &id)) return id;
  }
  const uint64_t id = RandomWord(clock) << 32 | RandomWord(clock);
  if (!WriteKept(files, id)) {
    ReportProblem(reporter, "Warning: Could not write %s", kInstallationIdFile);
  }
  return id;
}

bool TakesStagedRelease(uint64_t id, int share) {
  // The remainder is 0 to 99: 149 gives 49, taken at share 50 but not at 49.
  return static_cast<int>(id % 100) < share;
}

}  // namespace tarvolen
