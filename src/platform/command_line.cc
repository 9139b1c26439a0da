/*
 * Takes command lines apart and puts them together by the Windows quoting rules. CommandLineTail
 * only finds where the program name ends and returns the rest untouched, while SplitCommandLine
 * decodes every argument. AppendQuoted, which does the work for JoinArguments, writes the
 * backslash runs that the argument loop of SplitCommandLine halves again, so the two have to
 * change together.
 */
#include "platform/command_line.h"

namespace tarvolen {

namespace {

// The cast keeps bytes from 0x80 up from counting as control characters where char is signed.
// Leaving out the terminator stops the skipping loop in CommandLineTail at the end of the text.
bool IsBlankOrControl(char c) {
  return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

bool NeedsQuotes(const std::string& argument) {
  // Unquoted, an empty argument would vanish between its separators.
  if (argument.empty()) return true;
  for (char c : argument) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '"') {
      return true;
    }
  }
  return false;
}

void AppendQuoted(const std::string& argument, std::string* out) {
  if (!NeedsQuotes(argument)) {
    *out += argument;
    return;
  }
  out->push_back('"');
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Doubles the run and adds one backslash for the quote itself: one backslash before a quote
      // becomes three, which split back into one and a literal quote.
      out->append(backslashes * 2 + 1, '\\');
    } else {
      out->append(backslashes, '\\');
    }
    backslashes = 0;
    out->push_back(c);
  }
  // The closing quote follows directly, so a trailing run must be doubled or its last backslash
  // would turn that quote into a literal one.
  out->append(backslashes * 2, '\\');
  out->push_back('"');
}

}  // namespace

std::string CommandLineTail(const char* command_line) {
  const char* p = command_line;
  bool in_quotes = false;
  for (; *p != '\0'; ++p) {
    if (*p == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && IsBlankOrControl(*p)) {
      break;
    }
  }
  while (IsBlankOrControl(*p)) ++p;
  return std::string(p);
}

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    AppendQuoted(arguments[i], &joined);
  }
  return joined;
}

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  const size_t n = command_line.size();

  // The program name: quotes group, no escapes. Leading blanks are skipped,
  // as CreateProcess skips them when it looks for the program.
  while (i < n && IsSeparator(command_line[i])) ++i;
  if (i == n) return arguments;
  std::string program;
  bool in_quotes = false;
  for (; i < n; ++i) {
    char c = command_line[i];
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && IsSeparator(c)) {
      break;
    } else {
      program.push_back(c);
    }
  }
  arguments.push_back(program);

  for (;;) {
    while (i < n && IsSeparator(command_line[i])) ++i;
    if (i == n) break;
    std::string argument;
    in_quotes = false;
    while (i < n) {
      char c = command_line[i];
      if (c == '\\') {
        size_t backslashes = 0;
        while (i < n && command_line[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && command_line[i] == '"') {
          // Three backslashes before a quote give one and a literal quote. Two also give one, but
          // the quote stays unread, and the next pass takes it as grouping.
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // The pair leaves the quoting on, so "a""b" reads as one argument, a"b.
        if (in_quotes && i + 1 < n && command_line[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
          continue;
        }
        in_quotes = !in_quotes;
        ++i;
        continue;
      }
      if (!in_quotes && IsSeparator(c)) break;
      argument.push_back(c);
      ++i;
    }
    // Also stores an empty argument, which is how "" survives.
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace tarvolen
