#ifndef TARVOLEN_NET_OBJECT_REQUEST_H_
#define TARVOLEN_NET_OBJECT_REQUEST_H_

#include <optional>
#include <string>

#include "net/http_connection.h"

namespace tarvolen {

struct FetchContext;
struct ServerEntry;

// Asks `server` for `local_name` on a new `connection` (emplaced for each
// request) with `extra_lines`, and receives the response's header text
// into `text`, as FetchFile and FetchRanges ask for a file.
//
// While `*by_object` is true and the context's `objects` give `local_name`
// an object path, the object is asked for in the cacheable form. When the
// server has no such object (404) the problem line "Warning: <host> has no
// object for <local name>: asking for it by name" is reported,
// `*by_object` turns false, and the file is asked for by its own name in
// the classic form on a new connection. Otherwise (no objects, or
// `*by_object` false) only the classic request is made.
//
// A connection, request or header receive that fails returns false after
// its problem line (see Connection::Open, SendRequest and
// ReceiveHeaderText); any answer else returns true, for the caller to read.
// Worker thread only.
bool AskForFile(const FetchContext& context, const ServerEntry& server,
                const char* local_name, const char* extra_lines,
                bool* by_object, std::optional<Connection>* connection,
                std::string* text);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_OBJECT_REQUEST_H_
