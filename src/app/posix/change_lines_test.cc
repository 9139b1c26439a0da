#include "app/posix/change_lines.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/view.h"

namespace tarvolen {
namespace {

// What `lines` wrote to `file` so far.
std::string Written(FILE* file) {
  std::fflush(file);
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fseek(file, 0, SEEK_END);
  return text;
}

TEST(ChangeLinesTest, TheDownloadLineIsWrittenAtMostEveryFiveSeconds) {
  // Where the millisecond counter starts: the second start wraps it.
  for (uint32_t start : {0u, 0xFFFFF000u}) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ChangeLines lines(file);
    const struct {
      uint32_t at_ms;
      const char* text;
    } kCalls[] = {
        {0, "a"},    {100, "b"},   {4999, "c"},  {5000, "d"},
        {9999, "e"}, {12000, "f"}, {12001, "g"}, {17000, "h"},
    };
    for (const auto& call : kCalls) {
      lines.Download(call.text, start + call.at_ms);
    }
    // Other changes go on as before in between.
    lines.Text(kControlStatus, "Downloading core from 127.0.0.1");
    lines.Progress(40);
    lines.Download("i", start + 17001);
    EXPECT_EQ(Written(file),
              "download: a\ndownload: d\ndownload: f\ndownload: h\n"
              "status: Downloading core from 127.0.0.1\nprogress: 40%\n")
        << start;
    std::fclose(file);
  }
}

}  // namespace
}  // namespace tarvolen
