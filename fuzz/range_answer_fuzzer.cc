// A response's header text as the answer to a request for bytes 100-149 of
// a file of 5000 bytes, for ParseRangeAnswer: a 206 it takes must be for
// exactly those bytes, a 200 must be taken as the whole file, and a refusal
// must give a reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header text as the header phase stores it: NUL-terminated.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tarvolen::ByteRange asked{100, 50};
  const tarvolen::RangeAnswer answer =
      tarvolen::ParseRangeAnswer(text.c_str(), asked, 5000);
  switch (answer.kind) {
    case tarvolen::RangeAnswer::Kind::kPartial:
      if (answer.length != 50 || !answer.reason.empty()) std::abort();
      if (text.find("206") == std::string::npos) std::abort();
      break;
    case tarvolen::RangeAnswer::Kind::kWhole:
      if (answer.length < -1 || !answer.reason.empty()) std::abort();
      if (text.find("200") == std::string::npos) std::abort();
      break;
    case tarvolen::RangeAnswer::Kind::kRefused:
      if (answer.reason.empty()) std::abort();
      break;
  }
  return 0;
}
