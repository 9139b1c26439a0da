/*
 * Reads, writes and verifies the line-based manifest: format line, serial, expiry, an optional
 * site, file lines in rising name order, and the signature last. ParseManifest walks the text once
 * and notes where the signature line starts; ManifestSignedBy then verifies the bytes before that
 * point, so both must be given the same text. Parsing alone says nothing about who signed. The two
 * writing functions produce the form the parser takes, and a change to one side needs the same
 * change on the other.
 */
#include "trust/manifest.h"

#include "trust/utc_time.h"
#include "util/decimal.h"
#include "util/hex_bytes.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr std::string_view kFormatLine = "tarvolen-manifest 1";
constexpr size_t kMaxLine = 1024;  // with its line feed
constexpr size_t kMaxName = 255;

bool IsNameCharacter(char c) {
  return IsAsciiDigit(c) || IsAsciiLetter(c) || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

// Also used for site names. Slashes, backslashes and spaces are not name characters, and a leading
// dot is refused, so a name cannot lead to another folder and stays one field on its line:
// "game-a" passes, "../a" and "a/b" do not.
bool IsManifestName(std::string_view text) {
  if (text.empty() || text.size() > kMaxName || text[0] == '.' ||
      text[0] == '_' || text[0] == '-') {
    return false;
  }
  for (char c : text) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

namespace {

// Takes the text up to the next space (or the end) off `rest`.
std::string_view Field(std::string_view* rest) {
  // Without a space the whole rest becomes the field and `rest` ends up empty. Just one space is
  // taken off, so two in a row yield an empty field next.
  size_t space = rest->find(' ');
  std::string_view field = rest->substr(0, space);
  rest->remove_prefix(space == std::string_view::npos ? rest->size()
                                                      : space + 1);
  return field;
}

// "file <sha256> <size> <name>" without its line end.
bool ParseFileLine(std::string_view line, ManifestFile* file) {
  if (line.substr(0, 5) != "file ") return false;
  std::string_view rest = line.substr(5);
  std::string_view hash = Field(&rest);
  std::string_view size = Field(&rest);
  // The name is all that remains, so an extra field leaves a space in it and IsManifestName
  // refuses the line.
  std::string_view name = rest;
  if (!ParseLowerHex(hash, file->digest.sha256.data(),
                     file->digest.sha256.size()) ||
      !ParseDecimal(size, &file->digest.size) || !IsManifestName(name)) {
    return false;
  }
  file->name = std::string(name);
  return true;
}

// Returns false so that a caller can store the reason and leave in one statement.
bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

bool FailAt(std::string* error, int line, const char* reason) {
  return Fail(error, "line " + std::to_string(line) + ": " + reason);
}

}  // namespace

// Names are compared exactly, case included. The pointer leads into `files` and is valid only as
// long as that vector is neither changed nor destroyed.
const ManifestFile* Manifest::Find(std::string_view name) const {
  for (const ManifestFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

// An empty or oversized text leaves `manifest` untouched; after a later failure it holds whatever
// was parsed up to then, so use it only when true is returned.
bool ParseManifest(std::string_view text, Manifest* manifest,
                   std::string* error) {
  if (text.empty()) return Fail(error, "empty");
  if (text.size() > static_cast<size_t>(kManifestMaxSize)) {
    return Fail(error,
                "larger than " + std::to_string(kManifestMaxSize) + " bytes");
  }
  *manifest = Manifest();
  size_t at = 0;
  bool signature_seen = false;
  for (int number = 1; at < text.size(); ++number) {
    // Tested at the start of the next round, so even a blank line after the signature is an error.
    // Such bytes would lie outside the signed part.
    if (signature_seen)
      return FailAt(error, number, "text after the signature line");
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      return FailAt(error, number, "no line end");
    }
    // The + 1 counts the line feed: 1023 characters and their line feed just fit.
    if (end - at + 1 > kMaxLine) {
      return FailAt(error, number, "longer than 1024 bytes");
    }
    std::string_view line = text.substr(at, end - at);
    // Kept because `at` moves past the line before the line is examined.
    const size_t line_start = at;
    at = end + 1;
    if (number == 1) {
      if (line != kFormatLine) return Fail(error, "unknown format");
    } else if (number == 2) {
      if (line.substr(0, 7) != "serial " ||
          !ParseDecimal(line.substr(7), &manifest->serial)) {
        return FailAt(error, number, "bad serial line");
      }
    } else if (number == 3) {
      if (line.substr(0, 8) != "expires " ||
          !ParseUtcTime(line.substr(8), &manifest->expires)) {
        return FailAt(error, number, "bad expires line");
      }
    } else if (number == 4 && line.substr(0, 5) == "site ") {
      if (!IsManifestName(line.substr(5))) {
        return FailAt(error, number, "bad site line");
      }
      manifest->site = std::string(line.substr(5));
    } else if (line.substr(0, 10) == "signature ") {
      if (!ParseLowerHex(line.substr(10), manifest->signature.data(),
                         manifest->signature.size())) {
        return FailAt(error, number, "bad signature line");
      }
      // The signed part ends right before this line. With the format line (20 bytes), "serial 5"
      // (9) and an expires line (29), each with its line feed, it is 58 bytes long.
      manifest->signed_size = line_start;
      signature_seen = true;
    } else {
      ManifestFile file;
      if (!ParseFileLine(line, &file)) {
        return FailAt(error, number, "bad file line");
      }
      // The >= refuses equal names as well, so a parsed manifest has at most one line per name and
      // Find has no choice to make.
      if (!manifest->files.empty() &&
          manifest->files.back().name >= file.name) {
        return FailAt(error, number, "file names out of order");
      }
      manifest->files.push_back(std::move(file));
    }
  }
  // Also reached when the text stops early at a line end, such as after the serial line.
  if (!signature_seen) return Fail(error, "no signature line");
  return true;
}

bool ManifestSignedBy(std::string_view text, const Manifest& manifest,
                      std::span<const PublicKey> keys) {
  // substr would silently shorten to the text's end, so a manifest that was parsed from a longer
  // text is refused here instead.
  if (manifest.signed_size > text.size()) return false;
  const std::string_view signed_text = text.substr(0, manifest.signed_size);
  // One fitting key is enough; with no keys the loop does not run and the answer is false.
  for (const PublicKey& key : keys) {
    if (VerifyEd25519(key, signed_text, manifest.signature)) return true;
  }
  return false;
}

// Writes the files in the order they are held and checks no field, so the caller must supply
// sorted, valid names for ParseManifest to take the result.
std::string ManifestSignedText(const Manifest& manifest) {
  std::string text = std::string(kFormatLine) + "\n";
  text += "serial " + std::to_string(manifest.serial) + "\n";
  text += "expires " + FormatUtcTime(manifest.expires) + "\n";
  if (!manifest.site.empty()) text += "site " + manifest.site + "\n";
  for (const ManifestFile& file : manifest.files) {
    text += "file " +
            LowerHex(file.digest.sha256.data(), file.digest.sha256.size()) +
            " " + std::to_string(file.digest.size) + " " + file.name + "\n";
  }
  return text;
}

// The parser takes lower-case hex and wants a line feed on the last line too, so both matter here.
std::string ManifestSignatureLine(const Signature& signature) {
  return "signature " + LowerHex(signature.data(), signature.size()) + "\n";
}

}  // namespace tarvolen
