// How many bytes a patching launcher fetches for typical changes to an
// archive, found with the block index and the matcher as the launcher
// uses them: the blocks of the new archive that the old one lacks, plus
// the index itself, beside the compressed size of what changed.
//
//   tarvolen_delta_sizes_bench [MIB] [--flush-points]
//
// Packs an archive of MIB (default 100) MiB of game-like data in 5 MiB zlib
// entries, then new archives with (a) one entry changed, (b) an entry
// inserted at the front, (c) 10% of the entries changed, (d) one byte
// changed in one entry, and prints the bytes each would fetch.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "delta/block_index.h"
#include "delta/block_matcher.h"
#include "delta/index_builder.h"
#include "platform/files.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;

constexpr char kUpdate[] = "data\\world.bin";
constexpr size_t kEntrySize = 5 << 20;

// Game-like data: text records, mesh-like floats and samples, from `seed`.
std::string Entry(unsigned seed) {
  std::mt19937 random(seed);
  std::string data;
  data.reserve(kEntrySize);
  while (data.size() < kEntrySize) {
    if (random() % 2 == 0) {
      data += "npc " + std::to_string(random() % 4000) + " pos " +
              std::to_string(random() % 65536) + " state idle\n";
    } else {
      for (int i = 0; i < 64; ++i) {
        float value = std::sin(static_cast<float>(i) * 0.1f) +
                      static_cast<float>(random() % 100) * 0.001f;
        data.append(reinterpret_cast<const char*>(&value), sizeof(value));
      }
    }
  }
  data.resize(kEntrySize);
  return data;
}

struct Packed {
  int64_t size = 0;
  std::vector<int64_t> entry_sizes;  // stored bytes of each entry
};

bool Pack(Files& files, const std::string& path,
          const std::vector<std::string>& entries, bool flush_points,
          Packed* packed) {
  ArchiveWriter writer(files, kUpdate);
  writer.set_zlib_flush_points(flush_points);
  if (!writer.Open(path.c_str())) return false;
  packed->entry_sizes.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    ArchiveWriter::Stored stored;
    if (!writer.AddEntry("data/e" + std::to_string(i) + ".dat",
                         entries[i].data(), entries[i].size(),
                         EntryMethod::kZlib, &stored)) {
      std::fprintf(stderr, "%s\n", writer.error().c_str());
      return false;
    }
    packed->entry_sizes.push_back(static_cast<int64_t>(stored.size));
  }
  if (!writer.Finish()) return false;
  packed->size = static_cast<int64_t>(fs::file_size(path));
  return true;
}

// Payload bytes of `new_path` not found in `old_path`, and the index size.
bool Fetch(Files& files, const std::string& old_path,
           const std::string& new_path, int64_t* missing, int64_t* index_size) {
  BlockIndex index;
  std::string error;
  if (!BuildBlockIndex(files, new_path.c_str(), kUpdate, &index, &error)) {
    std::fprintf(stderr, "%s: %s\n", new_path.c_str(), error.c_str());
    return false;
  }
  BlockMatcher matcher(index);
  if (!ScanArchivePayload(files, old_path.c_str(), kUpdate, 0, &matcher)) {
    return false;
  }
  *missing = matcher.missing_bytes();
  *index_size = BlockIndexFileSize(index.archive_size);
  return true;
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  using namespace tarvolen;
  int mib = 100;
  bool flush_points = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--flush-points") == 0) {
      flush_points = true;
    } else {
      mib = std::atoi(argv[i]);
    }
  }
  const size_t count = std::max<size_t>(10, static_cast<size_t>(mib) / 5);
  std::random_device device;
  const fs::path folder = fs::temp_directory_path() /
                          ("tarvolen-delta-sizes-" + std::to_string(device()));
  fs::create_directory(folder);
  std::unique_ptr<Files> files = NewNativeFiles();

  std::vector<std::string> old_entries;
  for (size_t i = 0; i < count; ++i) old_entries.push_back(Entry(1000 + i));
  const std::string old_path = (folder / "old.qar").string();
  Packed old_packed;
  if (!Pack(*files, old_path, old_entries, flush_points, &old_packed)) return 1;
  std::printf("archive: %zu entries of 5 MiB, %lld bytes%s\n", count,
              static_cast<long long>(old_packed.size),
              flush_points ? " (--flush-points)" : "");
  std::printf("%-36s %12s %12s %12s %8s\n", "change", "changed", "fetched",
              "index", "ratio");

  struct Scenario {
    const char* name;
    std::vector<std::string> entries;
    std::vector<size_t> changed;  // entries of the new archive that changed
  };
  std::vector<Scenario> scenarios;
  {
    Scenario a{"(a) one 5 MiB entry changed", old_entries, {count / 2}};
    a.entries[count / 2] = Entry(1);
    scenarios.push_back(a);
    Scenario b{"(b) an entry inserted at the front", {Entry(2)}, {0}};
    b.entries.insert(b.entries.end(), old_entries.begin(), old_entries.end());
    scenarios.push_back(b);
    Scenario c{"(c) 10% of the entries changed", old_entries, {}};
    for (size_t i = 0; i < count; i += 10) {
      c.entries[i] = Entry(static_cast<unsigned>(3 + i));
      c.changed.push_back(i);
    }
    scenarios.push_back(c);
    Scenario d{"(d) one byte changed in one entry", old_entries, {count / 2}};
    d.entries[count / 2][kEntrySize / 2] ^= 1;
    scenarios.push_back(d);
  }
  int result = 0;
  for (const Scenario& scenario : scenarios) {
    const std::string new_path = (folder / "new.qar").string();
    Packed packed;
    int64_t missing = 0, index_size = 0;
    if (!Pack(*files, new_path, scenario.entries, flush_points, &packed) ||
        !Fetch(*files, old_path, new_path, &missing, &index_size)) {
      result = 1;
      break;
    }
    int64_t changed = 0;
    for (size_t i : scenario.changed) changed += packed.entry_sizes[i];
    const int64_t fetched = missing + index_size;
    std::printf("%-36s %12lld %12lld %12lld %8.3f\n", scenario.name,
                static_cast<long long>(changed),
                static_cast<long long>(fetched),
                static_cast<long long>(index_size),
                static_cast<double>(fetched) /
                    static_cast<double>(changed + index_size));
  }
  std::error_code error;
  fs::remove_all(folder, error);
  return result;
}
