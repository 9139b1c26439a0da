/*
 * Packs entries and writes them as one encrypted archive file, checking each entry before any byte
 * of it goes out. A writer is opened, given entries in order and then finished; Open sets open_,
 * and a failure or Finish clears it, so that later calls are refused. AddEntry packs the data in
 * memory, picks the stored form, tests the resulting file size against the limit and then writes
 * the record through file_. The writer's failures go through Fail, which keeps the first reason.
 */
#include "archive/archive_writer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <bzlib.h>
#include <zlib.h>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/archive_size.h"
#include "archive/flush_point_deflate.h"
#include "util/path_guard.h"

namespace tarvolen {

namespace {

using Buffer = std::unique_ptr<unsigned char[]>;

// Compressed data of one entry; empty `data` when it could not be made.
struct Packed {
  Buffer data;
  size_t size = 0;
};

Packed PackZlib(const void* input, size_t size) {
  Packed packed;
  // length goes in as the room in the buffer and comes back as the bytes used, which is why size
  // is taken from it only after success.
  uLongf length = compressBound(static_cast<uLong>(size));
  packed.data.reset(new (std::nothrow) unsigned char[length]);
  if (packed.data == nullptr ||
      compress2(packed.data.get(), &length, static_cast<const Bytef*>(input),
                static_cast<uLong>(size), Z_BEST_COMPRESSION) != Z_OK) {
    packed.data.reset();
    return packed;
  }
  packed.size = length;
  return packed;
}

Packed PackZlibWithFlushPoints(const void* input, size_t size) {
  Packed packed;
  std::vector<unsigned char> out;
  if (!DeflateWithFlushPoints(static_cast<const unsigned char*>(input), size,
                              Z_BEST_COMPRESSION, &out)) {
    return packed;
  }
  packed.data.reset(new (std::nothrow) unsigned char[out.size() + 1]);
  if (packed.data == nullptr) return packed;
  std::memcpy(packed.data.get(), out.data(), out.size());
  packed.size = out.size();
  return packed;
}

Packed PackBzip(const void* input, size_t size) {
  Packed packed;
  // bzip2's documented worst case: 1% larger plus 600 bytes.
  unsigned int length = static_cast<unsigned int>(size + size / 100 + 601);
  // For 5000 bytes the room is 5000 + 50 + 601 = 5651; the entry size limit, checked before
  // packing, keeps the sum within unsigned int.
  packed.data.reset(new (std::nothrow) unsigned char[length]);
  if (packed.data == nullptr ||
      BZ2_bzBuffToBuffCompress(
          reinterpret_cast<char*>(packed.data.get()), &length,
          const_cast<char*>(static_cast<const char*>(input)),
          static_cast<unsigned int>(size), /*blockSize100k=*/9,
          /*verbosity=*/0, /*workFactor=*/0) != BZ_OK) {
    packed.data.reset();
    return packed;
  }
  packed.size = length;
  return packed;
}

}  // namespace

const char* EntryMethodText(EntryMethod method) {
  switch (method) {
    case EntryMethod::kRaw:
      return kMethodRaw;
    case EntryMethod::kZlib:
      return kMethodZlib;
    case EntryMethod::kBzip:
      return kMethodBzip;
    case EntryMethod::kAuto:
      break;
  }
  return "auto";
}

// Members are built in declaration order, file_ before update_name_, so the key is made from the
// parameter and not from the member, which does not exist yet at that point.
ArchiveWriter::ArchiveWriter(Files& files, const char* update_name,
                             int64_t file_size_limit)
    : file_(files, ArchiveKey(update_name).c_str()),
      update_name_(update_name),
      file_size_limit_(file_size_limit) {}

bool ArchiveWriter::Fail(std::string error) {
  // Later calls on a closed writer also come through here, and their "archive is not open" must
  // not hide the first reason.
  if (error_.empty()) error_ = std::move(error);
  open_ = false;
  file_.Close();
  return false;
}

bool ArchiveWriter::Open(const char* path) {
  path_ = path;
  if (!file_.Open(path)) return Fail("cannot create " + path_);
  open_ = true;
  if (!file_.Write(kArchiveMagic, kArchiveMagicSize)) {
    return Fail("cannot write " + path_);
  }
  return true;
}

bool ArchiveWriter::WriteSize(size_t size) {
  char field[kEntrySizeFieldSize + 1];
  // Eight uppercase hex digits with leading zeros: 5000 becomes 00001388. The largest size
  // allowed, 100000000, is 05F5E100 and fits; the terminating NUL in the ninth byte is not
  // written.
  std::snprintf(field, sizeof(field), "%08X", static_cast<unsigned>(size));
  return file_.Write(field, kEntrySizeFieldSize);
}

bool ArchiveWriter::AddEntry(const std::string& name, const void* data,
                             size_t size, EntryMethod method, Stored* stored) {
  if (!open_) return Fail("archive is not open");
  // An all-zero name field marks the end of the archive, so an entry without a name would read as
  // the end.
  if (name.empty()) return Fail("an entry name is empty");
  if (name.size() > static_cast<size_t>(kEntryNameSize)) {
    return Fail("entry name longer than 128 bytes: " + name);
  }
  if (name.find('\0') != std::string::npos) {
    return Fail("entry name holds a NUL byte");
  }
  if (PathFault fault = FindPathFault(name); fault != PathFault::kNone) {
    return Fail(std::string("entry name ") + PathFaultText(fault) + ": " +
                PrintablePath(name));
  }
  if (size > kMaxEntrySize) {
    return Fail(name + " is larger than 100000000 bytes");
  }

  Packed zlib;
  Packed bzip;
  if (method == EntryMethod::kZlib || method == EntryMethod::kAuto) {
    zlib = zlib_flush_points_ ? PackZlibWithFlushPoints(data, size)
                              : PackZlib(data, size);
    if (zlib.data == nullptr) return Fail("cannot compress " + name);
  }
  if (method == EntryMethod::kBzip || method == EntryMethod::kAuto) {
    bzip = PackBzip(data, size);
    if (bzip.data == nullptr) return Fail("cannot compress " + name);
  }
  if (method == EntryMethod::kAuto) {
    // Compare whole stored records: compressed ones carry the unpacked size.
    size_t best = size;
    // Starting from raw and using strict comparisons gives ties to raw, then to zlib. A 100-byte
    // entry leaves raw only for packed data of 91 bytes or less: 91 + 8 = 99.
    method = EntryMethod::kRaw;
    if (zlib.size + kEntrySizeFieldSize < best) {
      best = zlib.size + kEntrySizeFieldSize;
      method = EntryMethod::kZlib;
    }
    if (bzip.size + kEntrySizeFieldSize < best) method = EntryMethod::kBzip;
  }
  const void* bytes = data;
  size_t stored_size = size;
  if (method == EntryMethod::kZlib) {
    bytes = zlib.data.get();
    stored_size = zlib.size;
  } else if (method == EntryMethod::kBzip) {
    bytes = bzip.data.get();
    stored_size = bzip.size;
  }
  // Packing can enlarge data, so an entry within the limit when unpacked may still exceed it when
  // stored.
  if (stored_size > kMaxEntrySize) {
    return Fail(name + ": compressed data larger than 100000000 bytes");
  }

  // What the file would take with this entry and the end of the archive.
  const uint64_t size_with_entry =
      file_.file_size() + EntryRecordSize(method, stored_size) + kEntryNameSize;
  // A file of exactly the limit is refused too. The size is reported as "at least" because more
  // entries could have followed.
  if (size_with_entry >= static_cast<uint64_t>(file_size_limit_)) {
    return Fail(ArchiveTooLargeError(update_name_, size_with_entry, false));
  }

  char name_field[kEntryNameSize] = {};
  std::memcpy(name_field, name.data(), name.size());
  bool ok = file_.Write(name_field, sizeof(name_field)) &&
            WriteSize(stored_size) &&
            file_.Write(EntryMethodText(method), kEntryMethodSize) &&
            (method == EntryMethod::kRaw || WriteSize(size)) &&
            file_.Write(bytes, stored_size);
  if (!ok) return Fail("cannot write " + path_);
  if (stored != nullptr) {
    stored->method = method;
    stored->size = stored_size;
  }
  return true;
}

bool ArchiveWriter::Finish() {
  if (!open_) return Fail("archive is not open");
  open_ = false;
  char end[kEntryNameSize] = {};
  bool wrote_end = file_.Write(end, sizeof(end));
  // file_.Finish() stands first so that it runs even when the end could not be written; either
  // failure gives the same error.
  if (!file_.Finish() || !wrote_end) return Fail("cannot write " + path_);
  return true;
}

bool WriteArchive(Files& files, const char* path, const char* update_name,
                  const std::vector<ArchiveEntry>& entries,
                  std::string* error) {
  ArchiveWriter writer(files, update_name);
  bool ok = writer.Open(path);
  for (const ArchiveEntry& entry : entries) {
    // The first failure ends the loop, and the writer's error still holds its reason.
    if (!ok) break;
    ok = writer.AddEntry(entry.name, entry.data.data(), entry.data.size(),
                         entry.method);
  }
  ok = ok && writer.Finish();
  if (!ok && error != nullptr) *error = writer.error();
  return ok;
}

}  // namespace tarvolen
