#include "net/byte_range.h"

#include <optional>
#include <string_view>

#include "net/response_head.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tarvolen {

namespace {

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
  // The size test keeps value[5] in bounds, and a blank must follow the unit: "bytes=0-9/10" is
  // refused.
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
  // For "0-1023/5000" the dash is at 1 and the slash at 6, so the middle part is the 4 characters
  // "1023". A part that fails leaves the later numbers unset, so they count only when the result
  // is true.
  return ParseDecimal(Trimmed(value.substr(0, dash)), first) &&
         ParseDecimal(Trimmed(value.substr(dash + 1, slash - dash - 1)),
                      last) &&
         ParseDecimal(Trimmed(value.substr(slash + 1)), size);
}

// "HTTP/x.y NNN reason": true with the status and its three digits when
// the line starts with "HTTP" (any case) and a blank, and the status is
// exactly three digits followed by a blank or the line's end.
bool ReadStatus(std::string_view status_line, int64_t* status,
                std::string_view* code) {
  const size_t blank = status_line.find(' ');
  if (!StartsWithIgnoreCase(status_line, "HTTP") ||
      blank == std::string_view::npos) {
    return false;
  }
  const std::string_view after_version = Trimmed(status_line.substr(blank + 1));
  *code = after_version.substr(0, 3);
  return code->size() == 3 &&
         (after_version.size() <= 3 || IsSpace(after_version[3])) &&
         ParseDecimal(*code, status);
}

// What the header lines of an answer to a range say.
struct RangeFields {
  int content_ranges = 0;
  bool content_range_valid = false;  // the last one's
  int64_t first = -1, last = -1, size = -1;
  bool has_length = false;
  bool length_valid = true;  // one Content-Length, a plain number
  int64_t length = -1;
  bool multipart = false;  // the last Content-Type's
  TransferCodings codings;
};

RangeFields ReadRangeFields(const ResponseHead& head) {
  RangeFields fields;
  for (std::string_view line : head.header_lines()) {
    const std::optional<HeaderField> field = FieldOf(line);
    if (!field) continue;
    if (field->Is("Content-Range")) {
      ++fields.content_ranges;
      fields.content_range_valid = ParseContentRange(
          field->value, &fields.first, &fields.last, &fields.size);
    } else if (field->Is("Content-Length")) {
      if (fields.has_length) fields.length_valid = false;  // trust neither
      fields.has_length = true;
      if (!ParseDecimal(field->value, &fields.length)) {
        fields.length_valid = false;
      }
    } else if (field->Is("Content-Type")) {
      fields.multipart = StartsWithIgnoreCase(field->value, "multipart/");
    } else if (field->Is("Transfer-Encoding")) {
      std::string_view codings = field->value;
      while (!codings.empty()) {
        const size_t comma = codings.find(',');
        std::string_view coding = codings.substr(0, comma);
        codings = comma == std::string_view::npos ? std::string_view()
                                                  : codings.substr(comma + 1);
        coding = Trimmed(coding.substr(0, coding.find(';')));
        if (!coding.empty()) fields.codings.Add(coding);
      }
    }
  }
  return fields;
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

// Expects ranges in order of both start and end, because a joined range takes its end from the
// last one added. With a largest gap of 50, bytes 0 to 99 and 150 to 199 become one range of 200
// bytes, gap included. Overlapping ranges have a negative gap and are joined too.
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

// The range of 1024 bytes at 1024 gives "bytes=1024-2047". The range must not be empty, as its
// last byte would come before its first.
std::string RangeRequestLine(const ByteRange& range) {
  return "Range: bytes=" + std::to_string(range.first) + "-" +
         std::to_string(range.end() - 1) + "\r\n";
}

// The Range path's reading of a head, which differs from
// ParseResponseHeaders' on purpose: a partial answer is taken only when
// every part of it is beyond doubt, so its fields are "name: value" with
// blanks trimmed, numbers are read strictly, a second Content-Length makes
// both untrusted, codings are a comma list, and a status is exactly three
// digits. The whole-file fetch keeps its classic, lenient rules; what both
// share is in response_head.h.
RangeAnswer ParseRangeAnswer(const char* text, const ByteRange& asked,
                             int64_t file_size) {
  const ResponseHead head(text);
  int64_t status = 0;
  std::string_view code;
  if (!ReadStatus(head.status_line(), &status, &code)) {
    return Refused("sent no HTTP status line");
  }
  if (status != 200 && status != 206) {
    return Refused(std::string("answered ").append(code));
  }
  const RangeFields fields = ReadRangeFields(head);
  if (!fields.codings.other.empty()) {
    return Refused("sent transfer coding " + fields.codings.other);
  }
  if (fields.has_length && !fields.length_valid) {
    return Refused("sent a bad Content-Length");
  }

  RangeAnswer answer;
  answer.chunked = fields.codings.chunked;
  if (status == 200) {
    answer.kind = RangeAnswer::Kind::kWhole;
    answer.length = fields.has_length && !answer.chunked ? fields.length : -1;
    return answer;
  }
  if (fields.multipart) return Refused("sent a multipart answer to one range");
  if (fields.content_ranges != 1 || !fields.content_range_valid) {
    return Refused(fields.content_ranges == 0 ? "sent 206 without Content-Range"
                                              : "sent a bad Content-Range");
  }
  const bool size_known = file_size >= 0;
  const std::string wanted =
      size_known
          ? RangeText(asked.first, asked.end() - 1, file_size)
          : std::to_string(asked.first) + "-" + std::to_string(asked.end() - 1);
  if (fields.first != asked.first || fields.last != asked.end() - 1 ||
      (size_known ? fields.size != file_size : fields.size < asked.end())) {
    return Refused("sent bytes " +
                   RangeText(fields.first, fields.last, fields.size) +
                   " for bytes " + wanted);
  }
  if (fields.has_length && !answer.chunked && fields.length != asked.length) {
    return Refused("sent " + std::to_string(fields.length) +
                   " bytes for bytes " + wanted);
  }
  answer.kind = RangeAnswer::Kind::kPartial;
  answer.length = asked.length;
  return answer;
}

}  // namespace tarvolen
