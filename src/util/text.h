#ifndef TARVOLEN_UTIL_TEXT_H_
#define TARVOLEN_UTIL_TEXT_H_

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#define TARVOLEN_PRINTF(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))

namespace tarvolen {

// As isspace, isalpha and isdigit in the C locale.
bool IsSpace(char c);
bool IsAsciiLetter(char c);
bool IsAsciiDigit(char c);

// `text` without the IsSpace characters at either end.
std::string_view Trimmed(std::string_view text);

// ASCII letter rules: A-Z equals a-z, no other character folds.
char AsciiLower(char c);
void AsciiLowerInPlace(std::string* text);
bool EqualsIgnoreCase(const char* a, const char* b);
// True when the first `n` characters of `a` and `b` match ignoring case.
bool PrefixEqualsIgnoreCase(const char* a, const char* b, size_t n);

// printf into a text, cut to `max_length` characters.
std::string FormatCut(size_t max_length, const char* format, va_list args)
    TARVOLEN_PRINTF(2, 0);

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_TEXT_H_
