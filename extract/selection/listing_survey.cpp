/*
 * Passes each whole listing record to the selection and turns the verdicts on file records into
 * stream marks; the file count is set last, even when a record is cut short.
 */
#include "extract/selection/listing_survey.h"

#include "coro/window_ops.h"

namespace vorn {

void ListingSurvey::setUp(EntrySelection* selection, SelectedStreams* streams) {
  selection_ = selection;
  streams_ = streams;
  records_ = 0;
  files_ = 0;
  selection_->restart();
}

void ListingSurvey::run() {
  BufferWindow* in = &input();
  while (awaitInput(in)) {
    if (readListingRecord(in, &record_) == RecordRead::kTruncated) break;
    SelectionVerdict verdict = selection_->judge(record_, ++records_);
    if (record_.type == kRecordDirectory) continue;
    if (verdict.take) streams_->mark(files_);
    // Files not taken count too, so the stream numbers stay the archive's.
    ++files_;
  }
  streams_->setFiles(files_);
}

}  // namespace vorn
