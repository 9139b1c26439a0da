/*
 * Supplies tables of file names for tests of which names a site may give: ones to refuse on every
 * platform, ones that clash with the launcher's own files, and near misses to allow. The lists are
 * built afresh on each call and share one sample hash.
 */
#include "tests/support/hostile_names.h"

namespace tarvolen::testing {

namespace {

const std::string kHex40 = "0123456789abcdef0123456789abcdef01234567";

}  // namespace

// The literal starting with \xc3\x9c is split because a hex escape swallows every hex digit that
// follows, and "be" would be two more.
std::vector<std::string> UnportableNames() {
  return {
      // Devices, in any case, with or without an extension, anywhere.
      "CON",
      "con",
      "Prn",
      "aux",
      "NUL",
      "nul.txt",
      "NUL.tar.gz",
      "COM1",
      "com9",
      "Com5.log",
      "LPT1",
      "lpt9.dat",
      "CONIN$",
      "conout$",
      "CONIN$.txt",
      "CON .txt",
      "sub\\aux.dat",
      "sub/AUX",
      "nul/x",
      "sub\\com3\\x.bin",
      // Parts Windows cuts short.
      "x.",
      "x..",
      "...",
      "x ",
      "sub./x",
      "sub /x",
      "sub\\b.",
      "aux ",
      // Bytes outside printable ASCII.
      "a\nb",
      "line\r",
      "\x1b[31mred",
      "tab\tname",
      "bell\x07",
      "del\x7f",
      "\xc3\x9c"
      "bersicht.txt",
      "caf\xe9",
      "sub/\xff",
      // Streams and drives past the start.
      "ab:c",
      "tessary.bug::$DATA",
      "sub/x:y",
  };
}

std::vector<std::string> OwnFileNames(const std::string& executable) {
  std::string upper = executable;
  for (char& c : upper) {
    // ASCII letters only, so the result does not depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return {
      "tessary.bug",
      "TESSARY.BUG",
      "./tessary.bug",
      ".\\Tessary.Bug",
      "tarvolen.lc",
      "Developer.LC",
      "alteredclient.lc",
      "tarvolen.manifest",
      "tarvolen.serial",
      "TARVOLEN.INSTALLED",
      "tarvolen.cfg",
      executable,
      upper,
      "TMP" + executable,
      "TMPtarvolen.lc",
      "tmptarvolen.manifest",
      "TMPtarvolen.serial",
      "TMPtessary.bug",
      "TMPqar" + kHex40 + ".qar",
      "tmpQAR" + kHex40 + ".QAR",
  };
}

// Each name misses a rule narrowly: "com10" has two digits, substr(1) leaves 39 hex digits instead
// of 40, and "qar" lacks the TMP prefix.
std::vector<std::string> LookalikeNames() {
  return {
      "console.txt",
      "auxiliary",
      "nul_file",
      "com10",
      "lpt",
      "conin",
      "comx.dat",
      "a.b",
      ".hidden",
      "x.y.z",
      "my file.txt",
      "sub/tessary.bug",
      "sub/tarvolen.lc",
      "tessary.bug.old",
      "tarvolen.lcx",
      "TMP",
      "TMPother",
      "TMPqar" + kHex40.substr(1) + ".qar",
      "qar" + kHex40 + ".qar",
      "./plain.txt",
      "sub//double.txt",
  };
}

}  // namespace tarvolen::testing
