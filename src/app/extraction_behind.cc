#include "app/extraction_behind.h"

#include <system_error>
#include <utility>

#include "archive/checksum.h"
#include "report/reporter.h"

namespace tarvolen {

ExtractionBehind::ExtractionBehind(Files& files, Reporter& reporter,
                                   const char* update_name,
                                   const OwnFiles& own_files,
                                   CreateOptions options,
                                   const InstalledArchive* changed_since)
    : files_(files),
      reporter_(reporter),
      update_name_(update_name),
      own_files_(own_files),
      options_(options),
      changed_since_(changed_since),
      entries_(files, changed_since) {}

ExtractionBehind::~ExtractionBehind() { Stop(); }

void ExtractionBehind::BodyBegins(int64_t size) {
  if (++bodies_ > 1) {
    Stop();
    held_.clear();
    return;
  }
  // Without a size or a checksum header the body is not read ahead.
  if (size < kChecksumHeaderSize || !options_.replace_on_close) return;
  body_size_ = size;
  bytes_ = std::make_unique<ArrivingBytes>(size);
}

void ExtractionBehind::BodyArrives(const char* data, size_t size) {
  if (bytes_ == nullptr || bodies_ > 1) return;
  body_bytes_ += static_cast<int64_t>(size);
  bytes_->Give(data, size);
  // The consumer starts once the header has come: the archive's first read
  // then never falls short of it.
  if (!consumer_.joinable() && bytes_->given() >= kChecksumHeaderSize) {
    try {
      consumer_ = std::thread([this] { Extract(); });
    } catch (const std::system_error&) {
      bytes_.reset();  // no thread to be had: extracted afterwards
    }
  }
}

void ExtractionBehind::BodyEnds(bool passed) {
  if (bodies_ == 1) passed_ = passed;
  if (bytes_ != nullptr) bytes_->End();
  if (!passed) {
    Stop();
    held_.clear();  // each temporary file goes at once
  }
}

void ExtractionBehind::Extract() {
  ArchiveExtractor extractor(bytes_->Reader(), files_, reporter_,
                             update_name_.c_str(), own_files_, options_);
  extractor.set_observer(&entries_);
  if (changed_since_ != nullptr) extractor.set_filter(&entries_);
  extractor.set_held(&held_, kMostHeld);
  const char* failure = extractor.ExtractArchive();
  clean_ = failure == nullptr && !extractor.holding_failed();
  // The rest of the body is of no use now.
  bytes_->Quit();
}

void ExtractionBehind::Stop() {
  if (bytes_ != nullptr) {
    bytes_->End();
    bytes_->Quit();
  }
  if (consumer_.joinable()) consumer_.join();
  bytes_.reset();
}

std::optional<std::vector<ExtractedEntry>> ExtractionBehind::Commit(
    const InstalledArchive* changed_since) {
  const bool started = consumer_.joinable();
  Stop();
  // The archive in place is the body the consumer read, to the byte.
  const bool whole = started && body_bytes_ == body_size_;
  if (!whole || bodies_ != 1 || !passed_ || !clean_ ||
      changed_since != changed_since_) {
    held_.clear();  // each temporary file goes
    return std::nullopt;
  }
  for (ArchiveExtractor::HeldEntry& entry : held_) {
    SetStatus(reporter_, "Extracting - %s", entry.name.c_str());
    const bool closed = entry.file->Close();
    entry.file.reset();
    if (!closed) {
      held_.clear();
      FatalStop(reporter_, "Fatal: Unable to extract file: %s",
                entry.name.c_str());
    }
  }
  held_.clear();
  return entries_.entries();
}

}  // namespace tarvolen
