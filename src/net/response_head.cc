/*
 * Gathers a response head byte by byte, then takes the finished text apart. HeadReader builds the
 * text, ResponseHead cuts it into lines, FieldOf splits a line at its colon, and TransferCodings
 * sums up the codings passed to it. Lines and fields are views, so the text must stay alive and
 * unchanged while they are used.
 */
#include "net/response_head.h"

#include "util/text.h"

namespace tarvolen {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

HeadReader::Step HeadReader::Take(char c) {
  ++bytes_taken_;
  if (c != '\r') {
    // Tested before the append, so a head of exactly kMaxHeadText characters can still end.
    if (text_.size() == kMaxHeadText) return Step::kBad;
    text_.push_back(c);
    // Carriage returns do not get here, so they leave the count as it is.
    line_feeds_ = c == '\n' ? line_feeds_ + 1 : 0;
    if (line_feeds_ == 2) return Step::kEnded;
  }
  return bytes_taken_ == kMaxHeadBytes ? Step::kBad : Step::kMore;
}

ResponseHead::ResponseHead(const char* text) {
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    lines_.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

std::string_view ResponseHead::status_line() const {
  return lines_.empty() ? std::string_view() : lines_.front();
}

std::span<const std::string_view> ResponseHead::header_lines() const {
  // subspan(1) needs at least one line.
  if (lines_.empty()) return {};
  return std::span<const std::string_view>(lines_).subspan(1);
}

bool HeaderField::Is(std::string_view wanted) const {
  return SameIgnoringCase(name, wanted);
}

std::optional<HeaderField> FieldOf(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return HeaderField{Trimmed(line.substr(0, colon)),
                     Trimmed(line.substr(colon + 1))};
}

void TransferCodings::Add(std::string_view coding) {
  chunked = SameIgnoringCase(coding, "chunked");
  if (!chunked && other.empty()) other = coding;
}

}  // namespace tarvolen
