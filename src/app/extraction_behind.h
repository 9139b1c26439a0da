#ifndef TARVOLEN_APP_EXTRACTION_BEHIND_H_
#define TARVOLEN_APP_EXTRACTION_BEHIND_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/incremental_install.h"
#include "archive/archive_reader.h"
#include "archive/arriving_bytes.h"
#include "net/body_tap.h"
#include "platform/files.h"
#include "util/own_files.h"

namespace tarvolen {

struct Reporter;

// The incremental mode's extraction of one archive behind its download.
// As the tap of the archive's fetch it starts, with the first body, one
// consumer thread that reads the body as it arrives (ArrivingBytes) and
// extracts it held (ArchiveExtractor::set_held): the entries an
// extraction after the download would write, with the same choice of
// entries (ArchiveEntries against `changed_since`), each into its
// temporary file, none in place yet. Commit, on the worker once the fetch
// has put the archive in place, puts them in place. Only one clean download
// counts: a second body (a retry, a failover), a body without a
// Content-Length, one given up or any trouble of the extraction throws the
// early work away, and the caller extracts as ever. Dropping this without
// a Commit stops and joins the consumer and removes every temporary file
// it made; the old files stay as they were. The consumer touches only the
// game folder's files through `files` (whose calls must be safe from two
// threads, as the platform's are) and reports nothing. Worker thread only.
class ExtractionBehind final : public BodyTap {
 public:
  // At most this many entries are held open at once; an archive of more
  // is extracted after its download.
  static constexpr size_t kMostHeld = 400;

  // The arguments are those of the extraction this stands for; `files`,
  // `reporter` and `changed_since` (null: every entry is written) must
  // outlive this.
  ExtractionBehind(Files& files, Reporter& reporter, const char* update_name,
                   const OwnFiles& own_files, CreateOptions options,
                   const InstalledArchive* changed_since);
  ~ExtractionBehind() override;
  ExtractionBehind(const ExtractionBehind&) = delete;
  ExtractionBehind& operator=(const ExtractionBehind&) = delete;

  void BodyBegins(int64_t size) override;
  void BodyArrives(const char* data, size_t size) override;
  void BodyEnds(bool passed) override;

  // Waits for the consumer. When exactly one body came and passed, and its
  // extraction went through clean against `changed_since` (the record the
  // caller would extract against now), shows "Extracting - <name>" for each
  // held entry in archive order and closes it, which puts it in place (a
  // failure is extraction's fatal stop "Fatal: Unable to extract file:
  // <name>"), and returns the entries as ArchiveEntries lists them. Else
  // removes every temporary file and returns none. Call once.
  std::optional<std::vector<ExtractedEntry>> Commit(
      const InstalledArchive* changed_since);

 private:
  // The consumer thread's work.
  void Extract();
  // Ends the consumer and joins it.
  void Stop();

  Files& files_;
  Reporter& reporter_;
  const std::string update_name_;
  const OwnFiles own_files_;
  const CreateOptions options_;
  const InstalledArchive* const changed_since_;

  int bodies_ = 0;
  bool passed_ = false;
  int64_t body_size_ = -1;  // of the first body, by its Content-Length
  int64_t body_bytes_ = 0;  // of it that arrived
  std::unique_ptr<ArrivingBytes> bytes_;  // of the first body
  // The consumer's until it is joined, then the worker's.
  ArchiveEntries entries_;
  std::vector<ArchiveExtractor::HeldEntry> held_;
  bool clean_ = false;
  std::thread consumer_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_APP_EXTRACTION_BEHIND_H_
