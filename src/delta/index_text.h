#ifndef TARVOLEN_DELTA_INDEX_TEXT_H_
#define TARVOLEN_DELTA_INDEX_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolen {
namespace index_text {

// The text parts that both versions of the block index file share: the
// failure wording and the four head lines each version starts with
//   <format line>
//   archive-size <decimal>
//   checksum <kChecksumHeaderSize upper-case hex digits>
//   block-size 1024
// Each version keeps its own format line, the lines after these four, its
// own limit on line lengths and its records.

inline constexpr int kCommonHeadLines = 4;

// Sets `*error` to `reason` and returns false.
bool Fail(std::string* error, const std::string& reason);
// As Fail with "line <line>: " before `reason`.
bool FailAt(std::string* error, int line, const char* reason);

// True with the decimal after `prefix` when `line` is "<prefix><decimal>".
bool ParsePrefixed(std::string_view line, std::string_view prefix,
                   int64_t* value);

// The four head lines, each ending in "\n".
std::string CommonHeadLines(std::string_view format_line, int64_t archive_size,
                            std::string_view checksum);

// Checks head line `number` (1 to kCommonHeadLines, without its "\n") against
// `format_line` and the lines above, filling `*archive_size` (line 2) and
// `*checksum` (line 3). False with `*error` set when the line is wrong: a bad
// format line is "unknown format", the others name their line.
bool ParseCommonHeadLine(int number, std::string_view line,
                         std::string_view format_line, int64_t* archive_size,
                         std::string* checksum, std::string* error);

}  // namespace index_text
}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_INDEX_TEXT_H_
