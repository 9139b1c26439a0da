#include "trust/serial_state.h"

#include <memory>
#include <string>

#include "platform/files.h"

namespace tarvolen {

namespace {

// Room for the longest state file that holds a serial, and one byte more.
constexpr size_t kMaxText = 24;
constexpr size_t kMaxDigits = 18;

// A file of 1 to 18 decimal digits and a line feed, nothing else.
int64_t ReadSerialFile(Files& files, const char* path) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return kNoSerial;
  char text[kMaxText];
  size_t size = file->Read(text, sizeof(text));
  file.reset();
  if (size < 2 || size > kMaxDigits + 1 || text[size - 1] != '\n') {
    return kNoSerial;
  }
  int64_t serial = 0;
  for (size_t i = 0; i + 1 < size; ++i) {
    if (text[i] < '0' || text[i] > '9') return kNoSerial;
    serial = serial * 10 + (text[i] - '0');
  }
  return serial;
}

}  // namespace

int64_t ReadAcceptedSerial(Files& files, const SerialStateFiles& state) {
  if (files.Exists(state.state)) return ReadSerialFile(files, state.state);
  return ReadSerialFile(files, state.temporary);
}

bool WriteAcceptedSerial(Files& files, int64_t serial,
                         const SerialStateFiles& state) {
  const std::string text = std::to_string(serial) + "\n";
  std::unique_ptr<File> file = files.Open(state.temporary, "wb");
  if (file == nullptr) return false;
  bool written = file->Write(text.data(), text.size()) == text.size();
  if (!file->Close() || !written) {
    files.Delete(state.temporary);
    return false;
  }
  files.Delete(state.state);
  return files.Move(state.temporary, state.state);
}

}  // namespace tarvolen
