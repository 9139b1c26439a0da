#include "net/byte_range.h"

#include <string_view>

#include "util/decimal.h"
#include "util/text.h"

namespace tarvolen {

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

// "F-L/S" after "bytes": true with the three numbers when it is exactly
// that (blanks around the parts allowed).
bool ParseContentRange(std::string_view value, int64_t* first, int64_t* last,
                       int64_t* size) {
  if (!StartsWithIgnoreCase(value, "bytes") || value.size() == 5 ||
      !IsSpace(value[5])) {
    return false;
  }
  value = Trimmed(value.substr(5));
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos ||
      slash < dash) {
    return false;
  }
  return ParseDecimal(Trimmed(value.substr(0, dash)), first) &&
         ParseDecimal(Trimmed(value.substr(dash + 1, slash - dash - 1)),
                      last) &&
         ParseDecimal(Trimmed(value.substr(slash + 1)), size);
}

RangeAnswer Refused(std::string reason) {
  RangeAnswer answer;
  answer.reason = std::move(reason);
  return answer;
}

std::string RangeText(int64_t first, int64_t last, int64_t size) {
  return std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(size);
}

}  // namespace

std::vector<ByteRange> CoalesceRanges(const std::vector<ByteRange>& ranges,
                                      int64_t largest_gap) {
  std::vector<ByteRange> joined;
  for (const ByteRange& range : ranges) {
    if (!joined.empty() && range.first - joined.back().end() <= largest_gap) {
      joined.back().length = range.end() - joined.back().first;
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

std::string RangeRequestLine(const ByteRange& range) {
  return "Range: bytes=" + std::to_string(range.first) + "-" +
         std::to_string(range.end() - 1) + "\r\n";
}

RangeAnswer ParseRangeAnswer(const char* text, const ByteRange& asked,
                             int64_t file_size) {
  std::string_view rest(text);
  const size_t status_end = rest.find('\n');
  const std::string_view status_line = rest.substr(0, status_end);
  rest = status_end == std::string_view::npos ? std::string_view()
                                              : rest.substr(status_end + 1);
  // "HTTP/x.y NNN reason": a status is exactly three digits, followed by
  // a blank or the line's end.
  const size_t blank = status_line.find(' ');
  if (!StartsWithIgnoreCase(status_line, "HTTP") ||
      blank == std::string_view::npos) {
    return Refused("sent no HTTP status line");
  }
  const std::string_view after_version = Trimmed(status_line.substr(blank + 1));
  const std::string_view code = after_version.substr(0, 3);
  int64_t status = 0;
  if (code.size() != 3 ||
      (after_version.size() > 3 && !IsSpace(after_version[3])) ||
      !ParseDecimal(code, &status)) {
    return Refused("sent no HTTP status line");
  }
  if (status != 200 && status != 206) {
    // Appended, not "answered " + std::string(code): GCC 12 takes that
    // concatenation for an overlapping copy (-Wrestrict, a false alarm).
    std::string reason = "answered ";
    reason.append(code);
    return Refused(reason);
  }

  int content_ranges = 0;
  int64_t first = -1, last = -1, size = -1;
  bool content_range_valid = false;
  bool has_length = false;
  int64_t length = -1;
  bool length_valid = true;
  bool multipart = false;
  bool chunked = false;
  std::string other_coding;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(0, colon));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    auto is = [&](std::string_view wanted) {
      return name.size() == wanted.size() && StartsWithIgnoreCase(name, wanted);
    };
    if (is("Content-Range")) {
      ++content_ranges;
      content_range_valid = ParseContentRange(value, &first, &last, &size);
    } else if (is("Content-Length")) {
      if (has_length) length_valid = false;  // two lengths: trust neither
      has_length = true;
      if (!ParseDecimal(value, &length)) length_valid = false;
    } else if (is("Content-Type")) {
      multipart = StartsWithIgnoreCase(value, "multipart/");
    } else if (is("Transfer-Encoding")) {
      std::string_view codings = value;
      while (!codings.empty()) {
        const size_t comma = codings.find(',');
        std::string_view coding = codings.substr(0, comma);
        codings = comma == std::string_view::npos ? std::string_view()
                                                  : codings.substr(comma + 1);
        coding = Trimmed(coding.substr(0, coding.find(';')));
        if (coding.empty()) continue;
        chunked = coding.size() == 7 && StartsWithIgnoreCase(coding, "chunked");
        if (!chunked && other_coding.empty()) other_coding = coding;
      }
    }
  }
  if (!other_coding.empty()) {
    return Refused("sent transfer coding " + other_coding);
  }
  if (has_length && !length_valid) return Refused("sent a bad Content-Length");

  RangeAnswer answer;
  answer.chunked = chunked;
  if (status == 200) {
    answer.kind = RangeAnswer::Kind::kWhole;
    answer.length = has_length && !chunked ? length : -1;
    return answer;
  }
  if (multipart) return Refused("sent a multipart answer to one range");
  if (content_ranges != 1 || !content_range_valid) {
    return Refused(content_ranges == 0 ? "sent 206 without Content-Range"
                                       : "sent a bad Content-Range");
  }
  const bool size_known = file_size >= 0;
  const std::string wanted =
      size_known ? RangeText(asked.first, asked.end() - 1, file_size)
                 : std::to_string(asked.first) + "-" +
                       std::to_string(asked.end() - 1);
  if (first != asked.first || last != asked.end() - 1 ||
      (size_known ? size != file_size : size < asked.end())) {
    return Refused("sent bytes " + RangeText(first, last, size) +
                   " for bytes " + wanted);
  }
  if (has_length && !chunked && length != asked.length) {
    return Refused("sent " + std::to_string(length) + " bytes for bytes " +
                   wanted);
  }
  answer.kind = RangeAnswer::Kind::kPartial;
  answer.length = asked.length;
  return answer;
}

}  // namespace tarvolen
