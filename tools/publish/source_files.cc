/*
 * Turns a list of files and folders into the flat list of entries to pack. CollectSourceFiles
 * checks each path against the base folder, then Add and AddFolder call each other down the tree,
 * sharing one Walk. The first failure sets the error text and ends the whole walk, with the files
 * found so far left in the caller's list.
 */
#include "publish/source_files.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "archive/archive_format.h"

namespace tarvolen::publish {

namespace fs = std::filesystem;

namespace {

// seen holds entry names across all the given paths, so maps and maps/a.txt given together yield
// maps/a.txt once.
struct Walk {
  fs::path base;
  std::vector<SourceFile>* files;
  std::set<std::string> seen;
  std::string* error;
};

fs::path Normal(const fs::path& path, std::error_code& code) {
  fs::path normal = fs::absolute(path, code).lexically_normal();
  // lexically_normal keeps a trailing slash as an empty last part: /site/maps/ becomes /site/maps
  // here, while a root such as / stays.
  if (!normal.has_filename() && normal.has_parent_path() &&
      normal != normal.root_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

bool Fail(Walk& walk, std::string error) {
  *walk.error = std::move(error);
  return false;
}

bool Add(Walk& walk, const fs::path& path, const std::string& shown);

bool AddFolder(Walk& walk, const fs::path& folder, const std::string& shown) {
  std::error_code code;
  // Directory order is unspecified, so the children are collected and sorted to give the same
  // entry order on each run.
  std::vector<fs::path> children;
  for (fs::directory_iterator it(folder, code), end; !code && it != end;
       it.increment(code)) {
    children.push_back(it->path());
  }
  if (code) return Fail(walk, "cannot list " + shown + ": " + code.message());
  std::sort(children.begin(), children.end(),
            [](const fs::path& a, const fs::path& b) {
              return a.filename().string() < b.filename().string();
            });
  for (const fs::path& child : children) {
    std::string child_shown = (fs::path(shown) / child.filename()).string();
    if (!Add(walk, child, child_shown)) return false;
  }
  return true;
}

bool Add(Walk& walk, const fs::path& path, const std::string& shown) {
  std::error_code code;
  // symlink_status sees the link itself and status its target, which is how a linked folder is
  // told from a real one; a dangling link passes here and fails below as neither file nor folder.
  fs::file_status link = fs::symlink_status(path, code);
  if (code || !fs::exists(link)) {
    return Fail(walk, "cannot read " + shown + ": no such file or folder");
  }
  fs::file_status status = fs::status(path, code);
  if (fs::is_directory(status)) {
    if (fs::is_symlink(link)) {
      return Fail(walk, shown + " is a link to a folder; name the folder");
    }
    return AddFolder(walk, path, shown);
  }
  if (!fs::is_regular_file(status)) {
    return Fail(walk, shown + " is neither a file nor a folder");
  }
  std::string name = path.lexically_relative(walk.base).generic_string();
  if (!walk.seen.insert(name).second) return true;
  if (name.size() > static_cast<size_t>(kEntryNameSize)) {
    return Fail(walk, "entry name longer than 128 bytes: " + name);
  }
  uintmax_t size = fs::file_size(path, code);
  if (code) return Fail(walk, "cannot read " + shown + ": " + code.message());
  if (size > kMaxEntrySize) {
    return Fail(walk, shown + " is larger than 100000000 bytes");
  }
  walk.files->push_back({path, name, size});
  return true;
}

}  // namespace

bool CollectSourceFiles(const std::vector<std::string>& paths,
                        const std::string& base, std::vector<SourceFile>* files,
                        std::string* error) {
  std::error_code code;
  Walk walk{Normal(base, code), files, {}, error};
  if (code || !fs::is_directory(walk.base, code)) {
    return Fail(walk, "the base folder " + base + " does not exist");
  }
  for (const std::string& path : paths) {
    fs::path normal = Normal(path, code);
    if (code) return Fail(walk, "cannot read " + path + ": " + code.message());
    fs::path relative = normal.lexically_relative(walk.base);
    // Comparing the whole first part stops ../x but lets a name like ..data through; the base
    // folder itself gives a single dot and is walked.
    if (relative.empty() || *relative.begin() == "..") {
      return Fail(walk, path + " is not inside the base folder " + base);
    }
    if (!Add(walk, normal, path)) return false;
  }
  return true;
}

}  // namespace tarvolen::publish
