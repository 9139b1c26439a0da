/*
 * Escapes text byte by byte into ASCII-only JSON strings, which the array form joins with commas.
 */
#include "publish/json_text.h"

#include <cstdio>

namespace tarvolen::publish {

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    // Where char is signed, 0xe9 would otherwise be negative and print as ffffffe9.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte > 0x7e) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) json += ", ";
    json += JsonString(texts[i]);
  }
  return json + "]";
}

}  // namespace tarvolen::publish
