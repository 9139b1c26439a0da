#ifndef TARVOLEN_TOOLS_PUBLISH_JSON_TEXT_H_
#define TARVOLEN_TOOLS_PUBLISH_JSON_TEXT_H_

#include <string>
#include <vector>

namespace tarvolen::publish {

// `text` as a JSON string, quotes included. '"' and '\' are escaped, and
// every byte outside printable ASCII is written as \u00XX: each byte is one
// code point, so names that are not UTF-8 survive (a reader gets the bytes
// back by taking each code point as one byte).
std::string JsonString(const std::string& text);

// A JSON array of strings.
std::string JsonStrings(const std::vector<std::string>& texts);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_JSON_TEXT_H_
