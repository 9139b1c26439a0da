/*
 * Copies text one character at a time, escaping controls byte by byte. Splitting into characters
 * comes first because the 9B inside E2 9B 94 would count as a control if judged alone.
 */
#include "app/posix/terminal_text.h"

#include <cstdio>

#include "app/posix/text_wrap.h"

namespace tarvolen {

namespace {

bool IsControl(unsigned char byte) {
  return (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F ||
         (byte >= 0x80 && byte < 0xA0);
}

void AppendEscaped(std::string_view bytes, std::string* shown) {
  for (char c : bytes) {
    char escape[8];
    // Where char is signed, 9B would widen to ffffff9b without the cast.
    std::snprintf(escape, sizeof(escape), "\\x%02x",
                  static_cast<unsigned char>(c));
    *shown += escape;
  }
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    size_t length = CharacterLength(text);
    std::string_view character = text.substr(0, length);
    unsigned char lead = static_cast<unsigned char>(character[0]);
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    bool control =
        length == 1
            ? IsControl(lead)
            : lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
    if (control) {
      AppendEscaped(character, &shown);
    } else {
      shown += character;
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace tarvolen
