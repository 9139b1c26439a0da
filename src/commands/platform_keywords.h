#ifndef TARVOLEN_COMMANDS_PLATFORM_KEYWORDS_H_
#define TARVOLEN_COMMANDS_PLATFORM_KEYWORDS_H_

#include <string>

namespace tarvolen {

// The names of a platform as command-file keywords qualify them: the OS name
// ("Win32", "OSX", "Linux") and the architecture name ("x86", "x86_64").
// Only the first 9 characters of each count. Not owned.
struct PlatformNames {
  const char* os;
  const char* arch;
};

// The names of the platform this launcher was built for.
PlatformNames NativePlatformNames();

// The qualified keyword forms of one platform. Each operation rebuilds its
// text on every call into a buffer of its own, which the next call of the
// same operation overwrites; results of different operations can be used
// side by side. One thread at a time.
class PlatformKeywords {
 public:
  static constexpr size_t kMaxName = 9;
  static constexpr size_t kMaxTag = 20;
  static constexpr size_t kMaxKeyword = 255;

  explicit PlatformKeywords(const PlatformNames& names);

  // OS tag, "-", architecture name in lower case: "win32-x86". The OS tag is
  // "macosx" for OS names beginning with "OSX" in any case, otherwise the OS
  // name in lower case. At most 20 characters.
  const std::string& PlatformTag();

  // PlatformTag(), "-", word: "win32-x86-update". At most 255 characters.
  const std::string& PlatformKeyword(const char* word);

  // OS tag, "-", word: "win32-message". At most 255 characters.
  const std::string& OsKeyword(const char* word);

 private:
  std::string OsTag() const;
  std::string Tag() const;

  std::string os_;
  std::string arch_;
  std::string tag_;
  std::string platform_keyword_;
  std::string os_keyword_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_COMMANDS_PLATFORM_KEYWORDS_H_
