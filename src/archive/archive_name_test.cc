#include "archive/archive_name.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(ArchiveNameTest, HashesTheLowerCasedFileNamePart) {
  // SHA-0 digests computed independently with a Python model of FIPS PUB
  // 180 (1993); "core" and the empty name are also the naming rule's own
  // examples.
  const std::string core = "qarbd755472aa6fc5bf0eb322d6d34d44e1a2b7fa10.qar";
  const std::string empty = "qarf96cea198ad1dd5617ac084a3d92c6107708c0ef.qar";
  struct Case {
    const char* update_name;
    std::string archive_name;
  } cases[] = {
      {"Data\\Core.bin", core},
      {"other\\core.txt", core},
      {"CORE", core},
      {"D:core.bin", core},
      {"C:\\Games\\DATA\\Core", core},
      {"win32/core.bin", "qara80c94a0be5371b4bde5de5555ea9aa1971e664b.qar"},
      {"a.b\\c", "qarb38be96bc2639c083f7dc129bcfa24651c78bfc9.qar"},
      {"data\\.hidden", empty},
      {"data\\", empty},
      {"", empty},
  };
  for (const Case& c : cases) {
    std::string name = ArchiveLocalName(c.update_name);
    EXPECT_EQ(name, c.archive_name) << c.update_name;
    EXPECT_EQ(name.size(), kArchiveLocalNameLength);
  }
}

TEST(ArchiveNameTest, KeyIsTheWholeNameLowerCasedAndCut) {
  EXPECT_EQ(ArchiveKey("Data\\Core.BIN"), "data\\core.bin");
  EXPECT_EQ(ArchiveKey(std::string(300, 'Q').c_str()), std::string(255, 'q'));
}

}  // namespace
}  // namespace tarvolen
