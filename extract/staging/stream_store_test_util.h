// Test-only: a scratch directory for tests of the stream store, with the
// two things they all do: hand a stream in as the splitter does, and read
// a stream's bytes back from wherever they wait.
#ifndef VORN_EXTRACT_STAGING_STREAM_STORE_TEST_UTIL_H
#define VORN_EXTRACT_STAGING_STREAM_STORE_TEST_UTIL_H

#include <cstring>
#include <string>

#include "extract/staging/stream_store.h"
#include "extract/staging/temp_name.h"
#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace testing {

class StoreTest : public ScratchDirTest {
 protected:
  // `store`: the derived test's, in static storage (it is large).
  explicit StoreTest(StreamStore* store) : store_(store) {}
  void SetUp() override {
    ScratchDirTest::SetUp();
    base = openDirectory(dir.c_str());
    ASSERT_NE(base, nullptr);
  }
  void TearDown() override {
    store_->release();
    closeDirectory(base);
    ScratchDirTest::TearDown();
  }

  // The next stream: the decoder fills each space it is given before it
  // asks for the next; `cut` as the end of the data section inside it.
  void addStream(const std::string& data, bool cut = false) {
    store_->begin();
    size_t at = 0;
    for (;;) {
      SinkSpace space = store_->space();
      size_t n = data.size() - at < space.size ? data.size() - at : space.size;
      std::memcpy(space.bytes, data.data() + at, n);
      store_->append(static_cast<uint32_t>(n));
      at += n;
      if (n < space.size) break;
    }
    if (cut) store_->markCut();
    store_->end();
  }

  // Where stream k's bytes ended up: data waiting in the pool is written
  // out to a probe file in `base` and read back.
  std::string dataOf(uint32_t k) {
    StreamData data = store_->locate(k);
    if (data.kind == StreamData::kMemory || data.kind == StreamData::kScratch) {
      CreateResult created;
      FileHandle probe = createFileIn(base, "probe", &created);
      if (probe == kNoFile) return "<no probe>";
      bool written = writeStreamData(data, probe) == Outcome::kDone;
      closeFileHandle(probe);
      std::string bytes = read("probe");
      removeIn(base, "probe");
      return written ? bytes : "<unreadable>";
    }
    if (data.kind != StreamData::kTempFile) return "<none>";
    if (data.nameless) return readAll(data.tempFile);
    char name[kTempNameLength + 1];
    tempName(name, data.tempNumber);
    return read(name);
  }

  StreamStore* store_;
  DirectoryStream* base = nullptr;
};

}  // namespace testing
}  // namespace vorn

#endif
