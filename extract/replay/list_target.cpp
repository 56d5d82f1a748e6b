#include "extract/replay/list_target.h"

#include <cstring>

namespace vorn {

void ListTarget::setUp(const char* base, StreamSizes* sizes, ReplayMessages* messages,
                       Reporter* reporter) {
  sizes_ = sizes;
  messages_ = messages;
  reporter_ = reporter;
  shownFrom_ = static_cast<uint32_t>(std::strlen(base)) + 1;
  directories_ = files_ = bytes_ = 0;
}

void ListTarget::print(size_t length) {
  reporter_->output(line_, length);
}

DirectoryMade ListTarget::makeDirectory(DirectoryStream*, MadeEntries&, const ListingRecord&,
                                        const char* path) {
  print(directoryLine(line_, path + shownFrom_));
  ++directories_;
  return DirectoryMade{DirectoryMade::kOpened, nullptr, 0, FileIdentity{0, 0, false}, nullptr};
}

// The file's line, and what an extraction would say of its data.
void ListTarget::placeFile(DirectoryStream*, MadeEntries&, const ListingRecord&, const char* path,
                           uint32_t, const char*) {
  uint64_t size = 0;
  bool cut = false;
  bool held = sizes_->next(&size, &cut);
  print(fileLine(line_, size, path + shownFrom_));
  ++files_;
  bytes_ += size;
  sayDataOf(messages_, path, held, cut);
}

void sayDataOf(ReplayMessages* messages, const char* path, bool held, bool cut) {
  if (!held) {
    messages->noData(path);
  } else if (cut) {
    messages->dataCut(path);
    messages->incomplete(path);
  }
}

void sayUnclaimed(const StreamSizes& sizes, Reporter* reporter, uint32_t first, const char* what) {
  uint32_t count = sizes.count();
  if (what && first < count)
    reporter->loss("%u %s", static_cast<unsigned>(count - first), phraseFor(count - first, what));
}

KeptData passOverStream(StreamSizes* sizes) {
  uint64_t size;
  bool cut;
  sizes->next(&size, &cut);
  return KeptData{KeptData::kUnasked, 0, false};
}

// The stream of a file record that is not listed.
KeptData ListTarget::keep(uint32_t) {
  return passOverStream(sizes_);
}

void ListTarget::keepUnclaimed(uint32_t first, const char* what) {
  sayUnclaimed(*sizes_, reporter_, first, what);
}

void ListTarget::printTotals() {
  print(totalsLine(line_, directories_, files_, bytes_));
}

}  // namespace vorn
