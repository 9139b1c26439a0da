#ifndef TARVOLEN_APP_ARCHIVE_PATCH_H_
#define TARVOLEN_APP_ARCHIVE_PATCH_H_

#include "net/http_fetch.h"

namespace tarvolen {

struct Manifest;
struct ServerList;

// How PatchArchive left an archive.
enum class PatchEnd {
  kNotIndexed,  // the manifest lists no index for it: nothing was done
  kCurrent,     // the local copy is the listed one; nothing was fetched
  kPatched,     // the local copy was rebuilt and matches its line
  kGaveUp,      // problem lines say why; fetch it whole
};

// What patching one archive works with. Not owned; worker thread only.
struct PatchJob {
  const FetchContext& context;  // its check is the archive check
  const ServerList& servers;
  const Manifest& manifest;
  const char* update_name;  // the display name and the cipher key's source
  const char* local_name;   // the archive's file name
};

// Brings the archive `local_name` up to date from local bytes and Range
// requests when the manifest lists both it and `<local name>.blocks`.
//
// The local copy is current when the context's `local_copies` knows it
// verified (see KeepIfCurrent; it is not read then), or else when its size
// is the listed one and its SHA-256 too (one read; a copy of another size
// is never read for this). A current copy is told to `local_copies` as
// kept, as FetchFile tells one.
// With no local copy and a version 2 index, FetchFirstDownload
// (app/first_download.h) fetches the archive from the index's top level
// alone, unless "TMP" + local name holds the start of another archive.
// Otherwise the index is taken from a local "<local name>.blocks" that
// matches its line, or, of version 2, put together from its parts
// (FetchIndexInParts, which may fetch blocks of the new archive into the
// temporary file), or fetched with FetchWithFailover (limit 5), and kept
// there, so that a run cut off keeps it beside "TMP" + local name. Then the
// blocks of the new payload are looked for where they stand in that
// temporary file (what an interrupted download or patch left, and the
// blocks fetched with the index; blocks that do not match the index are
// overwritten), then where they stand in the old local
// archive, then anywhere (at any byte offset) in what is left of it: the
// old archive's blocks not found at their own place, each with the block
// before and after it. Both looks share one read of the old archive,
// decrypted on helper threads of this call (all joined before it returns);
// a block is taken only once its plaintext matches the index's strong
// hash. With no local archive, a temporary file that begins with the
// checksum header the index holds is this archive's download cut short:
// its whole blocks are kept unread instead, and the finished file's
// SHA-256, worked out over them on a helper thread of this call while the
// rest arrives, judges them with the rest. Every other block is fetched
// with Range requests from the servers in failover order (limit 5), each
// fetched block checked against the index as it arrives, so that a server
// with wrong bytes or a cut connection leaves only what is still missing
// to the next one. The finished file must match the archive's manifest
// line before it replaces the local copy; the index is then kept as the
// new archive's kept index (delta/kept_index.h) and deleted. With a kept
// index that still describes the old archive, the blocks that index has at
// the new archive's places are copied without being decrypted
// (FindBlocksIn), and a version 2 index takes its segments at their places
// from it before it looks for the others in the old archive; a patched
// file that then fails its line deletes the kept index too. Logs "Patched
// <update> with <fetched> of <size> bytes fetched" (the blocks fetched
// with the index counted in).
//
// kGaveUp when the index cannot be had, fails its line or is malformed,
// the servers do not deliver, or the finished file does not match its line
// (the temporary file is deleted then); each is a "Warning: " problem line
// naming the file. The temporary file is kept for the next try unless it
// could not be of use. Nothing unverified replaces the local copy. A fault
// of the file system is a fatal stop.
PatchEnd PatchArchive(const PatchJob& job);

// After the archive of `job` was fetched whole and verified: when the
// manifest lists its index, makes the archive's kept index for its next
// patch, from the index patching left that matches its line if there is
// one, else from the archive's bytes (KeepBuiltIndex); then deletes that
// index. Without such a line nothing is done.
void KeepIndexOfFetched(const PatchJob& job);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_ARCHIVE_PATCH_H_
