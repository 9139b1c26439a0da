/*
 * Adapts a C stdio stream to the File interface, with 64-bit seek and tell supplied by the
 * platform as function pointers. NewStdioFile takes over the stream, and Close() or the destructor
 * ends it, after which no stream operation may follow.
 */
#include "platform/stdio_file.h"

#include <memory>
#include <new>
#include <utility>

namespace tarvolen {

namespace {

class StdioFile final : public File {
 public:
  StdioFile(FILE* stream, StdioSeek seek, StdioTell tell)
      : stream_(stream), seek_(seek), tell_(tell) {}
  ~StdioFile() override {
    // Runs before buffer_ is freed, since fclose may still flush from it. A failure is lost here;
    // callers who need the result call Close() themselves.
    if (stream_ != nullptr) Close();
  }

  // The buffer is the file's own: given none, glibc keeps its default size.
  bool SetBuffer(size_t size) override {
    // Must precede any other operation on the stream, as setvbuf requires.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (buffer == nullptr ||
        std::setvbuf(stream_, buffer.get(), _IOFBF, size) != 0) {
      return false;
    }
    buffer_ = std::move(buffer);
    return true;
  }
  size_t Read(void* buffer, size_t size) override {
    return std::fread(buffer, 1, size, stream_);
  }
  bool ReadLine(char* buffer, int size) override {
    // Keeps the newline and splits long lines: with size 4, "abcde\n" gives "abc", then "de\n".
    return std::fgets(buffer, size, stream_) != nullptr;
  }
  size_t Write(const void* data, size_t size) override {
    return std::fwrite(data, 1, size, stream_);
  }
  bool Flush() override { return std::fflush(stream_) == 0; }
  bool Seek(int64_t offset, Whence whence) override {
    int origin = whence == Whence::kBegin     ? SEEK_SET
                 : whence == Whence::kCurrent ? SEEK_CUR
                                              : SEEK_END;
    if (seek_(stream_, offset, origin) != 0) return false;
    // A successful seek leaves the error flag set, so Failed() would keep reporting an older
    // error.
    std::clearerr(stream_);
    return true;
  }
  int64_t Tell() override { return tell_(stream_); }
  bool Failed() override { return std::ferror(stream_) != 0; }
  bool MakeExecutable() override { return MakeStreamExecutable(stream_); }
  bool Close() override {
    bool closed = std::fclose(stream_) == 0;
    // Even a failed fclose ends the stream, so the destructor must not close it again.
    stream_ = nullptr;
    return closed;
  }

 private:
  FILE* stream_;
  StdioSeek seek_;
  StdioTell tell_;
  std::unique_ptr<char[]> buffer_;  // set by SetBuffer, outlives the stream
};

}  // namespace

std::unique_ptr<File> NewStdioFile(FILE* stream, StdioSeek seek,
                                   StdioTell tell) {
  if (stream == nullptr) return nullptr;
  return std::make_unique<StdioFile>(stream, seek, tell);
}

}  // namespace tarvolen
