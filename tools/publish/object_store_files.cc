/*
 * Fills a site's object store from a manifest and keeps a text record of sign runs from which the
 * object names of recent runs can be read back. ObjectFileName ties the two together: the name an
 * archive or index is stored under is also the one recorded. The functions share no state in
 * memory, only files in the site, and RecordSignRun and RecentObjectNames must agree on the
 * record's line format.
 */
#include "publish/object_store_files.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/files.h"
#include "trust/object_store.h"
#include "util/whole_file.h"
#include "verify/file_digest.h"

namespace tarvolen::publish {

namespace fs = std::filesystem;

namespace {

constexpr char kHistoryFormat[] = "tarvolen-publish-history 1";

// Makes `target` a link to `source` or a copy of it, through `target` +
// ".tmp", so that `target` is whole whenever it exists.
bool LinkOrCopy(const fs::path& source, const fs::path& target,
                std::string* error) {
  fs::path temporary = target;
  temporary += ".tmp";
  // A leftover temporary from an interrupted run would make both the link and the copy fail, since
  // neither replaces an existing file.
  std::error_code code;
  fs::remove(temporary, code);
  fs::create_hard_link(source, temporary, code);
  if (code) {
    // The link's error must not outlive the fallback: from here `code` tells only whether the copy
    // worked.
    code.clear();
    fs::copy_file(source, temporary, code);
  }
  if (!code) fs::rename(temporary, target, code);
  if (code) {
    // Cleanup gets its own code so that the message below still reports the first failure.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    *error = "cannot write " + target.string() + ": " + code.message();
    return false;
  }
  return true;
}

// Whether `object` is already the object of `source` with `digest`.
bool AlreadyStored(Files& files, const fs::path& source, const fs::path& object,
                   const FileDigest& digest) {
  std::error_code code;
  if (!fs::is_regular_file(object, code)) return false;
  // The same file under two names needs no hashing; only a separate copy is read in full and
  // compared.
  if (fs::equivalent(source, object, code)) return true;
  FileDigest stored;
  return DigestFile(files, object.string().c_str(), &stored) &&
         stored == digest;
}

}  // namespace

bool WriteObjectStoreFile(const std::string& site, std::string* error) {
  const fs::path path = fs::path(site) / kObjectStoreFile;
  std::string held;
  if (ReadWholeFile(path, &held) && held == kObjectStoreText) return true;
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << kObjectStoreText;
    // Closing before the test flushes the buffer, so a full disk shows up here and not after the
    // rename.
    file.close();
    if (!file) {
      *error = "cannot write " + temporary.string();
      return false;
    }
  }
  std::error_code code;
  fs::rename(temporary, path, code);
  if (code) {
    fs::remove(temporary, code);
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool WriteObjects(const std::string& site, const Manifest& manifest,
                  std::string* error) {
  const fs::path folder = fs::path(site) / kObjectFolder;
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) {
    *error = "cannot create " + folder.string() + ": " + code.message();
    return false;
  }
  std::unique_ptr<Files> files = NewNativeFiles();
  for (const ManifestFile& file : manifest.files) {
    const std::string name = ObjectFileName(file.name, file.digest);
    // Manifest files that have no object name are not stored.
    if (name.empty()) continue;
    const fs::path source = fs::path(site) / file.name;
    const fs::path object = folder / name;
    if (AlreadyStored(*files, source, object, file.digest)) continue;
    if (!LinkOrCopy(source, object, error)) return false;
  }
  return true;
}

bool RecordSignRun(const std::string& site, const Manifest& manifest,
                   std::string* error) {
  const fs::path path = fs::path(site) / kSignHistoryFile;
  std::error_code code;
  // Must be asked before the stream opens, because append mode creates the file and the format
  // line belongs only at the top of a new one.
  const bool exists = fs::exists(path, code);
  std::ofstream history(path, std::ios::binary | std::ios::app);
  if (!exists) history << kHistoryFormat << "\n";
  history << "run " << manifest.serial << "\n";
  for (const ManifestFile& file : manifest.files) {
    const std::string name = ObjectFileName(file.name, file.digest);
    if (!name.empty()) history << "object " << name << "\n";
  }
  history.close();
  if (!history) {
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool RecentObjectNames(const std::string& site, int runs,
                       std::set<std::string>* names, std::string* error) {
  const fs::path path = fs::path(site) / kSignHistoryFile;
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    *error = "cannot read " + path.string() +
             " (the record of sign runs that prune keeps to)";
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  std::vector<std::vector<std::string>> recorded;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (number == 1 && line == kHistoryFormat) continue;
    // Each run line opens a new list, whatever its serial, so signing twice with one serial counts
    // as two runs.
    if (number > 1 && line.rfind("run ", 0) == 0) {
      recorded.emplace_back();
    } else if (number > 1 && line.rfind("object ", 0) == 0 &&
               !recorded.empty()) {
      // "object " is 7 characters long, so the rest of the line is the name.
      recorded.back().push_back(line.substr(7));
    } else {
      *error = path.string() + " line " + std::to_string(number) +
               ": not a line of the record of sign runs";
      return false;
    }
  }
  const size_t keep = std::min<size_t>(recorded.size(), runs);
  // Runs are recorded oldest first: with 3 recorded and `runs` 2, keep is 2 and i goes from 1 to
  // 2. Capping keep at the recorded count stops the subtraction from wrapping.
  for (size_t i = recorded.size() - keep; i < recorded.size(); ++i) {
    names->insert(recorded[i].begin(), recorded[i].end());
  }
  return true;
}

}  // namespace tarvolen::publish
