#ifndef TARVOLEN_NET_RESPONSE_HEAD_H_
#define TARVOLEN_NET_RESPONSE_HEAD_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvolen {

// The head of a response: its status line and header lines, up to the
// empty line that ends them. The launcher receives it one byte at a time
// (HeadReader), so that no body byte is read, and keeps it as one text; what
// the text says is read by ParseResponseHeaders for a whole file and by
// ParseRangeAnswer for a range, each by its own rules. The parts below are
// the ones both readings share.

// The most characters of a head text kept, carriage returns not counted.
inline constexpr size_t kMaxHeadText = 2048;
// The most bytes of a head received, carriage returns counted.
inline constexpr size_t kMaxHeadBytes = 64 * 1024;

// Keeps a head as it is received: a carriage return is dropped and every
// other byte kept, so that its lines end in line feeds whether they came
// in CR LF or LF, and the head ends with its first empty line (two line
// feeds in a row, the second one kept).
class HeadReader {
 public:
  enum class Step {
    kMore,   // the head goes on: take the next byte
    kEnded,  // this byte ended the head; text() is complete
    kBad,    // no end within kMaxHeadText characters or kMaxHeadBytes bytes
  };

  // Takes the next byte received. After kEnded or kBad, take no more.
  Step Take(char c);

  // The text kept so far.
  const std::string& text() const { return text_; }
  std::string TakeText() { return std::move(text_); }

 private:
  std::string text_;
  size_t bytes_taken_ = 0;
  int line_feeds_ = 0;
};

// A head text as HeadReader keeps it (or any NUL-terminated text), split at
// its line feeds into lines without them: the status line first, then the
// header lines, an empty one included; what follows the last line feed is a
// line unless it is empty. The lines are views into the text, which must
// outlive the head; as the text runs on past a line's end into the lines
// after it, a reader whose words cross line ends may read on from a line's
// data() to the text's NUL.
class ResponseHead {
 public:
  explicit ResponseHead(const char* text);

  // Every line, the status line first.
  const std::vector<std::string_view>& lines() const { return lines_; }
  // The first line; empty when the text is.
  std::string_view status_line() const;
  // The lines after the first.
  std::span<const std::string_view> header_lines() const;

 private:
  std::vector<std::string_view> lines_;
};

// A header line "name: value" as HTTP writes it.
struct HeaderField {
  std::string_view name;   // before the first colon, without blanks around
  std::string_view value;  // after that colon, without blanks around

  // Whether the name is `wanted`, in any letter case.
  bool Is(std::string_view wanted) const;
};

// The field a header line holds; none for a line without colon.
std::optional<HeaderField> FieldOf(std::string_view line);

// What the transfer codings a head names, taken in the order they come,
// say of its body: the last one decides whether it comes in chunked
// framing, and the first that is not "chunked" (any case) is kept, since
// the launcher asks for no coding and a body in one is not the file.
struct TransferCodings {
  bool chunked = false;
  std::string other;  // empty when every coding was "chunked"

  // Takes the next coding named, which is not empty.
  void Add(std::string_view coding);
};

}  // namespace tarvolen

#endif  // TARVOLEN_NET_RESPONSE_HEAD_H_
