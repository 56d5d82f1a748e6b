// The first walk over the listing of a partial extraction from a file:
// the records judged by the entry selection, and the streams of the file
// records it takes marked in the selected streams. Nothing is made or
// said: the replay walks the same records again, after the data phase.
//
// What callers may rely on: set up with `setUp` after `initCoroutine`;
// input through window slot 0, no output; the stage yields kNeedInput for
// more of the listing and finishes when the input ends (inside a record
// too: that record is the replay's to report). `files` counts the file
// records, as the replay numbers their streams.
#ifndef VORN_EXTRACT_SELECTION_LISTING_SURVEY_H
#define VORN_EXTRACT_SELECTION_LISTING_SURVEY_H

#include <cstdint>

#include "coro/coroutine.h"
#include "extract/selection/entry_selection.h"
#include "extract/selection/selected_streams.h"
#include "format/listing_record.h"

namespace vorn {

struct ListingSurvey : Coroutine {
  void setUp(EntrySelection* selection, SelectedStreams* streams);
  void run();
  uint32_t files() const { return files_; }

 private:
  EntrySelection* selection_;
  SelectedStreams* streams_;
  uint32_t records_;
  uint32_t files_;
  ListingRecord record_;
};

}  // namespace vorn

#endif
