/*
 * Writes and parses the four lines that open an index text. CommonHeadLines writes them in the
 * order ParseCommonHeadLine numbers from 1, so the two must change together. The failure helpers
 * return false, so a parser can set its error and leave in one statement.
 */
#include "delta/index_text.h"

#include "archive/archive_format.h"
#include "archive/checksum.h"
#include "util/decimal.h"

namespace tarvolen {
namespace index_text {

namespace {

constexpr std::string_view kBlockSizeLine = "block-size 1024";

// Lower-case hex digits are refused, so a checksum has one spelling.
bool IsChecksumHeader(std::string_view text) {
  if (text.size() != static_cast<size_t>(kChecksumHeaderSize)) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

bool FailAt(std::string* error, int line, const char* reason) {
  return Fail(error, "line " + std::to_string(line) + ": " + reason);
}

bool ParsePrefixed(std::string_view line, std::string_view prefix,
                   int64_t* value) {
  // A line shorter than the prefix fails the first comparison, so the second substr is not reached
  // and cannot throw for a start past the end.
  return line.substr(0, prefix.size()) == prefix &&
         ParseDecimal(line.substr(prefix.size()), value);
}

std::string CommonHeadLines(std::string_view format_line, int64_t archive_size,
                            std::string_view checksum) {
  std::string text = std::string(format_line) + "\n";
  text += "archive-size " + std::to_string(archive_size) + "\n";
  text += "checksum " + std::string(checksum) + "\n";
  text += std::string(kBlockSizeLine) + "\n";
  return text;
}

bool ParseCommonHeadLine(int number, std::string_view line,
                         std::string_view format_line, int64_t* archive_size,
                         std::string* checksum, std::string* error) {
  switch (number) {
    case 1:
      if (line != format_line) return Fail(error, "unknown format");
      return true;
    case 2:
      // On failure archive_size may already hold the parsed number, because the range is checked
      // after it is stored.
      if (!ParsePrefixed(line, "archive-size ", archive_size) ||
          *archive_size < kChecksumHeaderSize ||
          *archive_size >= kArchiveFileSizeLimit) {
        return FailAt(error, number, "bad archive-size line");
      }
      return true;
    case 3:
      if (line.substr(0, 9) != "checksum " ||
          !IsChecksumHeader(line.substr(9))) {
        return FailAt(error, number, "bad checksum line");
      }
      *checksum = std::string(line.substr(9));
      return true;
    case 4:
      if (line != kBlockSizeLine) {
        return FailAt(error, number, "bad block-size line");
      }
      return true;
  }
  // Numbers other than 1 to 4 pass unchecked; such lines are left to the caller.
  return true;
}

}  // namespace index_text
}  // namespace tarvolen
