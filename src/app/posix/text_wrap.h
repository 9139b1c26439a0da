#ifndef TARVOLEN_APP_POSIX_TEXT_WRAP_H_
#define TARVOLEN_APP_POSIX_TEXT_WRAP_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolen {

// Bytes of the character that starts `text`: a whole UTF-8 sequence when
// one starts there, else 1 (a byte of the 8-bit code page). At least 1 for
// a non-empty text.
inline size_t CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                  : lead >= 0xE0                ? 3
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                                                : 1;
  if (length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Breaks `text` into lines no wider than `width` as `measure(line)` (an int)
// says: at line ends ("\n" or "\r\n"), then between words at blanks, and
// inside a word only when the word alone is too wide. Every line takes at
// least one character, so the lines together hold every non-blank
// character of `text` in order. Blanks at a break are dropped; an empty
// text or paragraph gives one empty line.
template <typename Measure>
std::vector<std::string> WrapText(std::string_view text, int width,
                                  Measure measure) {
  std::vector<std::string> lines;
  for (;;) {
    size_t end = text.find('\n');
    std::string_view paragraph = text.substr(0, end);
    if (!paragraph.empty() && paragraph.back() == '\r') {
      paragraph.remove_suffix(1);
    }
    std::string line;
    size_t word_start = std::string::npos;  // in `line`, after a blank
    bool broken = false;                    // `line` follows a break
    auto emit = [&](size_t length) {
      std::string done = line.substr(0, length);
      while (!done.empty() && done.back() == ' ') done.pop_back();
      lines.push_back(done);
      line.erase(0, length);
      word_start = std::string::npos;
      broken = true;
    };
    size_t at = 0;
    while (at < paragraph.size()) {
      size_t length = CharacterLength(paragraph.substr(at));
      std::string_view piece = paragraph.substr(at, length);
      if (piece == " ") {
        if (!line.empty() || !broken) {
          line += ' ';
          word_start = line.size();
        }
        at += length;
        continue;
      }
      std::string grown = line + std::string(piece);
      if (line.empty() || measure(grown) <= width) {
        line = grown;
        at += length;
        continue;
      }
      // Too wide: break after the last blank, or inside the one word. The
      // piece goes on the next line.
      emit(word_start != std::string::npos ? word_start : line.size());
    }
    emit(line.size());
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_TEXT_WRAP_H_
