/*
 * Asks a server for one file and reads the answer's header text, trying an object path first where
 * there is one. A 404 to that path closes the connection and leads to the classic request by local
 * name. The caller's flag is cleared on the way, so a caller passing the same flag again skips the
 * object.
 */
#include "net/object_request.h"

#include <cstdlib>

#include "net/http_fetch.h"
#include "net/server_list.h"
#include "report/reporter.h"
#include "util/text.h"
#include "verify/object_names.h"

namespace tarvolen {

namespace {

// Whether the header text's status line gives 404.
bool IsNotFound(const std::string& text) {
  const char* p = text.c_str();
  if (!PrefixEqualsIgnoreCase(p, "HTTP", 4)) return false;
  while (*p != '\0' && !IsSpace(*p)) ++p;
  while (IsSpace(*p)) ++p;
  char* end = nullptr;
  const long status = std::strtol(p, &end, 10);
  // "HTTP/1.1 404 Not Found" matches because the number ends at a space; "4040" or "404x" does
  // not.
  return status == 404 && end != p && (*end == '\0' || IsSpace(*end));
}

bool Ask(const FetchContext& context, const ServerEntry& server,
         const char* name, const char* extra_lines, RequestForm form,
         std::optional<Connection>* connection, std::string* text) {
  // Emplacing destroys a connection left from an earlier request, so none is reused.
  connection->emplace(context.sockets);
  return (*connection)->Open(context, server) &&
         SendRequest(context, **connection, server, name, extra_lines, form) &&
         ReceiveHeaderText(context, **connection, server.host.c_str(), text);
}

}  // namespace

bool AskForFile(const FetchContext& context, const ServerEntry& server,
                const char* local_name, const char* extra_lines,
                bool* by_object, std::optional<Connection>* connection,
                std::string* text) {
  if (*by_object && context.objects != nullptr) {
    const std::string object = context.objects->ObjectPath(local_name);
    if (!object.empty()) {
      if (!Ask(context, server, object.c_str(), extra_lines,
               RequestForm::kCacheable, connection, text)) {
        return false;
      }
      // Other statuses, 503 included, count as answers and go to the caller without a second
      // request.
      if (!IsNotFound(*text)) return true;
      (*connection)->Close();
      ReportProblem(context.reporter,
                    "Warning: %s has no object for %s: asking for it by name",
                    server.host.c_str(), local_name);
    }
  }
  *by_object = false;
  return Ask(context, server, local_name, extra_lines, RequestForm::kFresh,
             connection, text);
}

}  // namespace tarvolen
