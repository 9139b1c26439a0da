/*
 * Reads a command file line by line, splits each line into a keyword and an argument, and applies
 * the matching directive to the lists and texts in the caller's context. A first pass acts on the
 * primary keyword forms. If the update list is still empty afterwards, the file is rewound and a
 * second pass acts on the bare update and noupdate words alone. ReadCommandFileLine does the
 * splitting for both passes, and the tables of forms serve the lookup, the logged listing and
 * CommandFileKeywords, so a new keyword belongs in a table.
 */
#include "commands/command_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/run_state.h"
#include "commands/update_list.h"
#include "net/server_list.h"
#include "platform/files.h"
#include "report/log.h"
#include "report/reporter.h"
#include "util/path_guard.h"
#include "util/text.h"

namespace tarvolen {

namespace {

// A line read with this buffer takes at most 1023 characters a piece.
constexpr int kPieceBuffer = 1024;
// A longer run argument is cut to this length, not refused.
constexpr size_t kMaxRunCommand = 255;

// Several keyword forms can share one directive, so what a line does is independent of which form
// it used.
enum class Directive {
  kFatal,
  kMessage,
  kUpdate,
  kNoUpdate,
  kServer,
  kServerFallback,
  kRun,
  kDelete,
};

// A keyword form and what it does, in the order the listing shows them.
struct Form {
  std::string word;
  Directive directive;
};

// Update, noupdate and delete appear here only in their platform-qualified form. A bare "update"
// thus matches nothing in the first pass and is left for the fallback. The order shows in the log
// and in CommandFileKeywords.
std::vector<Form> PrimaryForms(PlatformKeywords& keywords) {
  return {
      {keywords.PlatformKeyword("fatal"), Directive::kFatal},
      {keywords.OsKeyword("fatal"), Directive::kFatal},
      {"fatal", Directive::kFatal},
      {keywords.PlatformKeyword("message"), Directive::kMessage},
      {keywords.OsKeyword("message"), Directive::kMessage},
      {"message", Directive::kMessage},
      {keywords.PlatformKeyword("update"), Directive::kUpdate},
      {keywords.PlatformKeyword("noupdate"), Directive::kNoUpdate},
      {"server", Directive::kServer},
      {"server-fallback", Directive::kServerFallback},
      {"run", Directive::kRun},
      {keywords.PlatformKeyword("delete"), Directive::kDelete},
  };
}

// The fallback pass takes the bare words only.
std::vector<Form> FallbackForms() {
  return {{"update", Directive::kUpdate}, {"noupdate", Directive::kNoUpdate}};
}

// The result points into `forms`, so the vector must outlive it. Null means an unknown word, which
// callers skip without a message.
const Form* FindForm(const std::vector<Form>& forms, const std::string& word) {
  for (const Form& form : forms) {
    if (EqualsIgnoreCase(form.word.c_str(), word.c_str())) return &form;
  }
  return nullptr;
}

void LogListing(Log& log, const char* path, const std::vector<Form>& primary,
                PlatformKeywords& keywords) {
  LogMessage(log, nullptr, "Processing Command File: %s\n\n", path);
  LogMessage(log, nullptr, "Searching for the following keywords:\n");
  for (const Form& form : primary) {
    LogMessage(log, nullptr, "    %s\n", form.word.c_str());
  }
  LogMessage(log, nullptr, "\n");
  LogMessage(log, nullptr, "Fallback if no downloads detected:\n");
  LogMessage(log, nullptr, "    %s\n", keywords.OsKeyword("update").c_str());
  LogMessage(log, nullptr, "    %s\n", keywords.OsKeyword("noupdate").c_str());
  LogMessage(log, nullptr, "\n");
}

// The next whitespace-delimited word of `text` from `*at`, or "".
std::string NextWord(const char* text, size_t* at) {
  while (text[*at] != '\0' && IsSpace(text[*at])) ++*at;
  size_t start = *at;
  while (text[*at] != '\0' && !IsSpace(text[*at])) ++*at;
  // `*at` now stands just behind the word, so the next call continues from there. At the end of
  // the text it stays put and the word is empty.
  return std::string(text + start, *at - start);
}

// `argument` may be empty and is passed on all the same: a lone "run" sets an empty command and a
// lone "message" shows an empty notice. Run and server-fallback overwrite the earlier value, while
// update, noupdate and server work on lists that persist from file to file.
void ApplyPrimary(CommandFileContext& context, Directive directive,
                  const std::string& argument) {
  switch (directive) {
    case Directive::kFatal:
      FatalNotice(context.reporter, argument.c_str());
    case Directive::kMessage:
      ShowNotice(context.reporter, argument.c_str());
      return;
    case Directive::kUpdate:
      AddUpdate(context.reporter, context.run.updates, argument);
      return;
    case Directive::kNoUpdate:
      RemoveUpdate(context.run.updates, argument);
      return;
    case Directive::kServer:
      AddServerSpec(context.sockets, context.reporter, context.servers,
                    argument.c_str());
      return;
    case Directive::kServerFallback:
      context.run.fallback_server_spec = argument;
      return;
    case Directive::kRun:
      context.run.run_command = argument.substr(0, kMaxRunCommand);
      return;
    case Directive::kDelete:
      // Whether it worked is of no interest: most files are not there.
      if (FindPathFault(argument) == PathFault::kNone &&
          !NamesOwnFile(context.own_files, OwnFileUse::kDelete, argument)) {
        context.files.DeleteInGameFolder(argument.c_str());
      }
      return;
  }
}

void ApplyFallback(CommandFileContext& context, Directive directive,
                   const std::string& argument) {
  if (directive == Directive::kUpdate) {
    AddUpdate(context.reporter, context.run.updates, argument);
  } else if (directive == Directive::kNoUpdate) {
    RemoveUpdate(context.run.updates, argument);
  }
}

}  // namespace

// A NUL byte ends the piece's text as it ends a C string; the bytes after it
// in that piece are read but never looked at.
bool ReadCommandFileLine(File& file, CommandFileLine* line) {
  char buffer[kPieceBuffer];
  if (!file.ReadLine(buffer, sizeof buffer)) return false;
  // When neither CR nor LF is present, strcspn returns the text's length and this rewrites the NUL
  // already there.
  buffer[std::strcspn(buffer, "\r\n")] = '\0';
  *line = CommandFileLine();
  // Only the very first character counts. In " ;run z" the keyword is ";run", which matches no
  // form.
  if (buffer[0] == ';') {
    line->comment = true;
    return true;
  }
  size_t at = 0;
  line->keyword = NextWord(buffer, &at);
  line->argument = NextWord(buffer, &at);
  while (buffer[at] != '\0' && IsSpace(buffer[at])) ++at;
  line->ignored = buffer + at;
  return true;
}

std::vector<std::string> CommandFileKeywords(const PlatformNames& names) {
  PlatformKeywords keywords(names);
  std::vector<std::string> words;
  std::vector<Form> forms = PrimaryForms(keywords);
  for (const Form& form : FallbackForms()) forms.push_back(form);
  for (const Form& form : forms) {
    std::string word = form.word;
    // Lower-casing comes before the search, so forms that differ only in letter case are listed
    // once.
    AsciiLowerInPlace(&word);
    if (std::find(words.begin(), words.end(), word) == words.end()) {
      words.push_back(word);
    }
  }
  return words;
}

bool ProcessCommandFile(CommandFileContext& context, const char* path) {
  std::unique_ptr<File> file = context.files.Open(path, "r");
  if (file == nullptr) return false;

  PlatformKeywords keywords(context.names);
  const std::vector<Form> primary = PrimaryForms(keywords);
  LogListing(context.reporter.log, path, primary, keywords);

  CommandFileLine line;
  while (ReadCommandFileLine(*file, &line)) {
    if (line.comment || line.keyword.empty()) continue;
    if (const Form* form = FindForm(primary, line.keyword)) {
      ApplyPrimary(context, form->directive, line.argument);
    }
  }

  // The count includes names left by earlier files, so one of those is enough to suppress the
  // fallback. A list that noupdate directives emptied counts as empty too.
  if (context.run.updates.count == 0) {
    LogMessage(context.reporter.log, nullptr,
               "\nNo primary download strings found.  Trying Fallbacks.\n\n");
    // The first pass left the file at its end; without the rewind the second loop would read
    // nothing.
    file->Seek(0, File::Whence::kBegin);
    const std::vector<Form> fallback = FallbackForms();
    while (ReadCommandFileLine(*file, &line)) {
      if (line.comment || line.keyword.empty()) continue;
      if (const Form* form = FindForm(fallback, line.keyword)) {
        // Messages, servers and run were already handled in the first pass and are not in the
        // fallback table, so they do not happen twice.
        ApplyFallback(context, form->directive, line.argument);
      }
    }
  }
  return true;
}

}  // namespace tarvolen
