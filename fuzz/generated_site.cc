/*
 * Turns one fuzz input into a site folder. The input is cut at separator lines: the first part is
 * the command file, whose updates decide the names and keys of the archives made from the
 * following parts, and the next part left over becomes the manifest.
 */
#include "fuzz/generated_site.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "platform/files.h"
#include "publish/index_files.h"
#include "publish/site_entries.h"
#include "trust/manifest.h"

namespace tarvolen::fuzz {

namespace {

void WriteRaw(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  // An empty view may hold a null pointer, so fwrite is skipped.
  if (!bytes.empty() &&
      std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::abort();
  }
  if (std::fclose(file) != 0) std::abort();
}

}  // namespace

void WriteGeneratedSite(const std::string& site, const uint8_t* data,
                        size_t size, bool indexes) {
  std::filesystem::remove_all(site);
  std::filesystem::create_directories(site);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  constexpr std::string_view kSeparator = "\n--\n";
  // "A\n--\nB" gives end 1, then start 5, so the parts are A and B. Even empty input yields one
  // part, which keeps parts[0] valid.
  for (size_t start = 0;;) {
    const size_t end = input.find(kSeparator, start);
    parts.push_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + kSeparator.size();
  }
  const std::string command_file(parts[0]);
  WriteRaw(site + "/tarvolen.lc", command_file);

  std::unique_ptr<Files> files = NewNativeFiles();
  const std::vector<publish::SiteUpdate> updates =
      publish::SiteUpdates(command_file);
  size_t part = 1;
  // Stops when updates or parts run out; updates without a part get no archive.
  for (size_t i = 0; i < updates.size() && part < parts.size(); ++i, ++part) {
    std::string_view payload = parts[part];
    const std::string path = site + "/" + updates[i].archive;
    // The rest is written unencrypted and gets no index.
    if (!payload.empty() && payload[0] == '~') {
      WriteRaw(path, payload.substr(1));
      continue;
    }
    std::string key_name = updates[i].name;
    // Keys the archive by a name other than its update's, while the index call below still passes
    // the plain name.
    if (!payload.empty() && payload[0] == '#') {
      key_name += "#";
      payload.remove_prefix(1);
    }
    SecureFileWriter writer(*files, ArchiveKey(key_name.c_str()).c_str());
    if (!writer.Open(path.c_str()) ||
        !writer.Write(payload.data(), payload.size()) || !writer.Finish()) {
      std::abort();
    }
    if (!indexes) continue;
    std::string error;
    publish::WriteIndexFor(*files, path, updates[i].name, path + ".blocks",
                           nullptr, &error);
  }
  // With two updates and four parts, part is 3 here; anything after the manifest is ignored.
  if (part < parts.size()) {
    WriteRaw(site + "/" + kManifestFile, parts[part]);
  }
}

}  // namespace tarvolen::fuzz
