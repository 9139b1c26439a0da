/*
 * Text helpers whose character classes and case folding are fixed ASCII tests, independent of the
 * process locale.
 */
#include "util/text.h"

#include <cstdio>
#include <cstring>

namespace tarvolen {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

void AsciiLowerInPlace(std::string* text) {
  for (char& c : *text) c = AsciiLower(c);
}

bool EqualsIgnoreCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
    if (*a == '\0') return true;
  }
}

bool PrefixEqualsIgnoreCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    // Both characters are NUL here, since a[i] matched b[i]: the texts ended together before `n`,
    // and nothing past their ends is read.
    if (a[i] == '\0') return true;
  }
  return true;
}

std::string FormatCut(size_t max_length, const char* format, va_list args) {
  // One byte beyond the limit, for the NUL that vsnprintf writes.
  std::string text(max_length + 1, '\0');
  int written = std::vsnprintf(text.data(), text.size(), format, args);
  if (written < 0) written = 0;
  // vsnprintf returns the uncut length: with max_length 5, "hello world" gives 11 and the text is
  // resized to 5, which drops the NUL.
  text.resize(static_cast<size_t>(written) < max_length
                  ? static_cast<size_t>(written)
                  : max_length);
  return text;
}

}  // namespace tarvolen
