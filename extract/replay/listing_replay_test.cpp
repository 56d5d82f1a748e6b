#include "extract/replay/listing_replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "coro/stage_driver_test_util.h"
#include "extract/placing/disk_target.h"
#include "extract/replay/listing_test_util.h"
#include "extract/replay/replay_messages.h"
#include "extract/selection/entry_selection.h"
#include "extract/staging/stream_store.h"
#include "extract/staging/stream_store_test_util.h"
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
std::string streamOf(const std::string& text, bool inPool) {
  return inPool ? text : text + std::string(kShare, '.');
}

class Replay : public testing::StoreTest {
 protected:
  Replay() : StoreTest(&store) {}
  void SetUp() override {
    StoreTest::SetUp();
    reset();
  }

  void reset() {
    store.release();
    heard.clear();
    disk.setUp(dir.c_str(), &heard);
    store.setUp(PoolSettings{1 << 16, kShare, false}, base, dir.c_str(), disk.reporter());
  }

  void run(const Bytes& listing, const DriveOptions& options, EntrySelection* selection = nullptr) {
    store.finish();
    messages.setUp(dir.c_str(), disk.reporter());
    disk.prepare(&store, &messages, base);
    initCoroutine(&replay);
    replay.setUp(dir.c_str(), base, names, made, &disk, &messages);
    if (selection) {
      selection->restart();
      replay.select(selection);
    }
    testing::drive(&replay, listing, options);
    replay.finish();
  }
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
        data[k] = streamOf("data " + std::to_string(k), inPool && k != 2);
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
  addStream(streamOf("x", false));
  Bytes listing;
  addRecord(&listing, 0, 'F', "whole-name");
  listing.pop_back();  // no NUL
  run(listing, {{1}});
  EXPECT_EQ(replay.records(), 0u);
  // Its data still waits for a record, in a file of its own.
  StreamData pending = store.locate(0);
  ASSERT_EQ(pending.kind, StreamData::kTempFile);
  EXPECT_EQ(pending.nameless ? readAll(pending.tempFile) : read("temp.00000000"),
            streamOf("x", false));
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

TEST_F(Replay, ASelectionReplaysWhatItTakesAndDropsTheRestsData) {
  Bytes listing;
  addRecord(&listing, 0, 'D', "a");     // 1
  addRecord(&listing, 1, 'D', "b");     // 2
  addRecord(&listing, 2, 'F', "x");     // 3, stream 0
  addRecord(&listing, 2, 'F', "y");     // 4, stream 1
  addRecord(&listing, 1, 'F', "z");     // 5, stream 2
  addRecord(&listing, 0, 'F', "top");   // 6, stream 3
  addRecord(&listing, 0, 'D', "none");  // 7
  const char* paths[] = {"a/b/y", "top", "none/thing"};
  for (bool inPool : {false, true}) {
    clear();
    reset();
    std::string data[4];
    for (uint32_t k = 0; k < 4; ++k) {
      data[k] = streamOf("data " + std::to_string(k), inPool);
      addStream(data[k]);
    }
    EntrySelection selection;
    selection.setUp(Selection{paths, 3, nullptr});
    run(listing, {{2, 3}}, &selection);
    EXPECT_EQ(read("a/b/y"), data[1]);
    EXPECT_EQ(read("top"), data[3]);
    EXPECT_EQ(read("a/b/x"), "<missing>");
    EXPECT_EQ(read("a/z"), "<missing>");
    EXPECT_EQ(read("none"), "<missing>");  // on the way to nothing: not made
    // The data of what is not taken leaves nothing behind.
    for (const char* temp : {"temp.00000000", "temp.00000001", "temp.00000002", "temp.00000003"})
      EXPECT_EQ(read(temp), "<missing>") << temp << (inPool ? " pool" : " files");
    std::string b = dir + "/a/b";
    EXPECT_EQ(heard.lines,
              (std::vector<std::string>{"!D!0!" + dir + "/a!\n", "!D!1!" + b + "!\n",
                                        "!F!2!" + b + "/y!" + dir + "/temp.00000001!\n",
                                        "!F!0!" + dir + "/top!" + dir + "/temp.00000003!\n"}));
    EXPECT_EQ(heard.losses.size(), 0u);
  }
}

TEST_F(Replay, ADirectoryOnTheWayThatIsRefusedCountsOnlyWhatIsTaken) {
  Bytes listing;
  addRecord(&listing, 0, 'D', "a");  // 1: a file stands there
  addRecord(&listing, 1, 'F', "x");  // 2, stream 0
  addRecord(&listing, 1, 'D', "b");  // 3
  addRecord(&listing, 3, 'F', "y");  // 4, stream 1
  addRecord(&listing, 1, 'F', "z");  // 5, stream 2
  addStream("x");
  addStream("y");
  addStream("z");
  write("a", "in the way");
  const char* paths[] = {"a/b/y"};
  EntrySelection selection;
  selection.setUp(Selection{paths, 1, nullptr});
  run(listing, {}, &selection);
  EXPECT_EQ(read("a"), "in the way");
  EXPECT_EQ(read("temp.00000001"), "y");
  EXPECT_EQ(read("temp.00000000"), "<missing>");
  EXPECT_EQ(read("temp.00000002"), "<missing>");
  ASSERT_EQ(heard.losses.size(), 1u);
  EXPECT_EQ(heard.losses[0], dir + "/a: cannot create directory: File exists; with it the 2 " +
                                 "entries below it, the data of the file among them is kept in " +
                                 dir + "/temp.00000001");
}

}  // namespace
}  // namespace vorn
