#include "extract/replay/listing_replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "coro/stage_driver_test_util.h"
#include "extract/placing/disk_target.h"
#include "extract/replay/listing_test_util.h"
#include "extract/replay/replay_messages.h"
#include "extract/staging/stream_store.h"
#include "platform/scratch_dir_test_util.h"
#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

using testing::addRecord;
using testing::Bytes;
using testing::DriveOptions;

ListingReplay replay;
StreamStore store;
testing::RecordingReporter heard;
ReplayMessages messages;
DiskTarget disk;
SiblingNames names[kMaxDepth + 1];
MadeEntries made[kMaxDepth + 1];

// A stream of this many bytes or more goes to a temporary file of its own.
constexpr uint32_t kShare = 64;

// A stream's data that waits in the pool, or in a temporary file.
std::string dataOf(const std::string& text, bool inPool) {
  return inPool ? text : text + std::string(kShare, '.');
}

class Replay : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    base = openDirectory(dir.c_str());
    ASSERT_NE(base, nullptr);
    reset();
  }
  void TearDown() override {
    store.release();
    closeDirectory(base);
    ScratchDirTest::TearDown();
  }

  void reset() {
    store.release();
    heard.clear();
    disk.setUp(dir.c_str(), &heard);
    store.setUp(PoolSettings{1 << 16, kShare, false}, base, dir.c_str(), disk.reporter());
  }

  // The next stream, handed to the store as the splitter does: the
  // decoder fills each space it is given before it asks for the next.
  void addStream(const std::string& data) {
    store.begin();
    size_t at = 0;
    for (;;) {
      SinkSpace space = store.space();
      size_t n = data.size() - at < space.size ? data.size() - at : space.size;
      std::memcpy(space.bytes, data.data() + at, n);
      store.append(static_cast<uint32_t>(n));
      at += n;
      if (n < space.size) break;
    }
    store.end();
  }

  void run(const Bytes& listing, const DriveOptions& options) {
    store.finish();
    messages.setUp(dir.c_str(), disk.reporter());
    disk.prepare(&store, &messages, base);
    initCoroutine(&replay);
    replay.setUp(dir.c_str(), base, names, made, &disk, &messages);
    testing::drive(&replay, listing, options);
    replay.finish();
  }

  DirectoryStream* base = nullptr;
};

TEST_F(Replay, RebuildsTheTreeInAnyWindowCutsFromPoolAndFiles) {
  Bytes listing;
  addRecord(&listing, 0, 'D', "a");    // 1
  addRecord(&listing, 1, 'D', "c");    // 2
  addRecord(&listing, 2, 'F', "y");    // 3, stream 0
  addRecord(&listing, 1, 'F', "z");    // 4, stream 1
  addRecord(&listing, 0, 'D', "e1");   // 5
  addRecord(&listing, 0, 'D', "e2");   // 6
  addRecord(&listing, 6, 'F', "w");    // 7, stream 2
  addRecord(&listing, 0, 'F', "top");  // 8, stream 3
  for (bool inPool : {false, true}) {
    for (const DriveOptions& options : {DriveOptions{}, DriveOptions{{1}}, DriveOptions{{2, 3}}}) {
      clear();
      reset();
      std::string data[4];
      for (uint32_t k = 0; k < 4; ++k) {
        data[k] = dataOf("data " + std::to_string(k), inPool && k != 2);
        addStream(data[k]);
        EXPECT_EQ(store.locate(k).kind,
                  inPool && k != 2 ? StreamData::kMemory : StreamData::kTempFile);
      }
      run(listing, options);
      EXPECT_EQ(read("a/c/y"), data[0]);
      EXPECT_EQ(read("a/z"), data[1]);
      EXPECT_EQ(read("e2/w"), data[2]);
      EXPECT_EQ(read("top"), data[3]);
      EXPECT_EQ(read("e1/w"), "<missing>");
      EXPECT_EQ(read("temp.00000000"), "<missing>");
      EXPECT_EQ(read("temp.00000002"), "<missing>");
      EXPECT_EQ(replay.files(), 4u);
      EXPECT_EQ(replay.records(), 8u);
      EXPECT_EQ(heard.losses.size(), 0u);
    }
  }
}

TEST_F(Replay, EndsInsideARecordWithoutUsingTheCutName) {
  addStream(dataOf("x", false));
  Bytes listing;
  addRecord(&listing, 0, 'F', "whole-name");
  listing.pop_back();  // no NUL
  run(listing, {{1}});
  EXPECT_EQ(replay.records(), 0u);
  // Its data still waits for a record, in a file of its own.
  StreamData pending = store.locate(0);
  ASSERT_EQ(pending.kind, StreamData::kTempFile);
  EXPECT_EQ(pending.nameless ? readAll(pending.tempFile) : read("temp.00000000"),
            dataOf("x", false));
  EXPECT_EQ(read("whole-name"), "<missing>");
  EXPECT_EQ(heard.losses.size(), 1u);
}

TEST_F(Replay, ParentsThatNameNoOpenDirectoryAreRefused) {
  struct Case {
    uint32_t parent;
    const char* why;
  } cases[] = {
      {5, "past the records read so far"},
      {3, "its own number"},
      {2, "a file record"},
      {1, "a directory already closed"},
  };
  for (const Case& c : cases) {
    clear();
    reset();
    addStream("f");
    addStream("g");
    Bytes listing;
    addRecord(&listing, 0, 'D', "d");         // 1
    addRecord(&listing, 0, 'F', "f");         // 2, stream 0
    addRecord(&listing, c.parent, 'F', "g");  // 3, stream 1
    run(listing, {});
    EXPECT_EQ(read("f"), "f") << c.why;
    EXPECT_EQ(read("g"), "<missing>") << c.why;
    EXPECT_EQ(read("d/g"), "<missing>") << c.why;
    EXPECT_EQ(read("temp.00000001"), "g") << c.why;  // its data stays
    EXPECT_EQ(heard.losses.size(), 1u) << c.why;
  }
}

TEST_F(Replay, ALaterNameThatIsTheSameOnThisSystemNeverReplacesTheFirst) {
  addStream("first");
  addStream("second");
  Bytes listing;
  addRecord(&listing, 0, 'F', "same");
  addRecord(&listing, 0, 'F', "same");
  run(listing, {});
  EXPECT_EQ(read("same"), "first");
  EXPECT_EQ(read("temp.00000001"), "second");
  EXPECT_EQ(heard.losses.size(), 1u);
}

}  // namespace
}  // namespace vorn
