// The writer threads: which writer a directory goes to, one directory's
// placings one after the other in their order, and a placing left to the
// main thread holding its directory up until it is resolved.
#include "extract/placing/placing_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/scratch_dir_test_util.h"
#include "platform/threads.h"

namespace vorn {
namespace {

TEST(LeastLoaded, TheWriterWithFewestPlacingsAndTheFirstOfATie) {
  struct Case {
    std::vector<uint32_t> load;
    uint32_t writer;
  };
  const Case cases[] = {
      {{0}, 0},       {{5, 0}, 1},          {{3, 3, 3}, 0},
      {{4, 2, 2}, 1}, {{9, 8, 7, 1000}, 2}, {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(leastLoaded(c.load.data(), static_cast<uint32_t>(c.load.size())), c.writer);
}

PlacingPool pool;
SiblingNames spareNames[kPendingDirectories];
MadeEntries spareMade[kPendingDirectories];
MadeEntries made[8];

constexpr uint32_t kDirectories = 6;
DirectoryStream* dirs[kDirectories];

// What the calls saw: per directory, the names created in order and how
// many placings ran there at once at most.
struct Seen {
  Mutex mutex;
  std::vector<std::string> created[kDirectories];
  std::atomic<int> running[kDirectories];
  std::atomic<int> most[kDirectories];
} seen;

uint32_t indexOf(DirectoryStream* dir) {
  for (uint32_t k = 0; k < kDirectories; ++k)
    if (dirs[k] == dir) return k;
  return kDirectories;
}

// Closed: a placing waits at its create until the test opens it.
std::atomic<bool> gateOpen{true};

FileHandle recordingCreate(DirectoryStream* dir, const char* name, CreateResult* result) {
  while (!gateOpen.load()) spinPause();
  uint32_t k = indexOf(dir);
  int now = ++seen.running[k];
  int most = seen.most[k].load();
  while (now > most && !seen.most[k].compare_exchange_weak(most, now)) {
  }
  {
    MutexHold hold(&seen.mutex);
    seen.created[k].push_back(name);
  }
  FileHandle file = createFileIn(dir, name, result);
  // Some time in the directory, so that overlapping placings would show.
  for (int spin = 0; spin < 20000; ++spin) spinPause();
  --seen.running[k];
  return file;
}

DiskCalls recordingCalls() {
  DiskCalls calls = systemDiskCalls();
  calls.createFileIn = &recordingCreate;
  return calls;
}

class Pool : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    for (uint32_t k = 0; k < kDirectories; ++k) {
      std::string name = "d" + std::to_string(k);
      makeDir(name);
      dirs[k] = openDirectory(at(name).c_str());
      ASSERT_NE(dirs[k], nullptr);
      seen.created[k].clear();
      seen.running[k] = 0;
      seen.most[k] = 0;
    }
    initMutex(&seen.mutex);
    calls = recordingCalls();
    ASSERT_TRUE(pool.start(4, &calls, spareNames, spareMade));
  }
  void TearDown() override {
    pool.stop();
    destroyMutex(&seen.mutex);
    for (uint32_t k = 0; k < kDirectories; ++k) {
      closeDirectory(dirs[k]);
      made[k].clear();
    }
    ScratchDirTest::TearDown();
  }

  uint32_t queue(uint32_t slot, const char* name, const std::string& bytes) {
    PlacingJob& job = pool.next();
    job.slot = slot;
    job.name = name;
    job.data = StreamData{};
    job.data.kind = StreamData::kMemory;
    job.data.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
    job.data.size = static_cast<uint32_t>(bytes.size());
    job.stream = 0;
    return pool.send();
  }

  DiskCalls calls;
};

TEST_F(Pool, OneDirectorysPlacingsRunOneAfterAnotherInTheirOrder) {
  // Runs of a directory's files, the directories interleaved.
  static std::vector<std::string> names;
  names.clear();
  for (uint32_t n = 0; n < 240; ++n) names.push_back("f" + std::to_string(n));
  const std::string data = "data";
  uint32_t slots[kDirectories];
  for (uint32_t k = 0; k < kDirectories; ++k) {
    std::string path = at("d" + std::to_string(k));
    slots[k] = pool.openSlot(dirs[k], &made[k], path.c_str(), static_cast<uint32_t>(path.size()));
    ASSERT_NE(slots[k], kNoSlot);
  }
  std::vector<uint32_t> numbers;
  std::vector<std::string> expected[kDirectories];
  for (uint32_t n = 0; n < names.size(); ++n) {
    uint32_t k = (n / 7) % kDirectories;
    numbers.push_back(queue(slots[k], names[n].c_str(), data));
    expected[k].push_back(names[n]);
  }
  for (uint32_t number : numbers) {
    pool.await(number);
    EXPECT_EQ(pool.job(number).placed.result, Placed::kPlaced);
    EXPECT_EQ(pool.retire(number), nullptr);  // not left: no directory to close
  }
  for (uint32_t k = 0; k < kDirectories; ++k) {
    EXPECT_EQ(seen.created[k], expected[k]) << k;
    EXPECT_EQ(seen.most[k].load(), 1) << k;
    for (const std::string& name : expected[k])
      EXPECT_EQ(read("d" + std::to_string(k) + "/" + name), data);
  }
}

TEST_F(Pool, APlacingLeftToTheMainThreadHoldsItsDirectoryUpUntilResolved) {
  // A directory with a file in it stands where d0's file goes: no file can
  // be made there, and only the main thread may keep its data.
  makeDir("d0/blocked");
  write("d0/blocked/inside", "x");
  const std::string data = "data";
  std::string path0 = at("d0"), path1 = at("d1");
  uint32_t slot0 =
      pool.openSlot(dirs[0], &made[0], path0.c_str(), static_cast<uint32_t>(path0.size()));
  uint32_t slot1 =
      pool.openSlot(dirs[1], &made[1], path1.c_str(), static_cast<uint32_t>(path1.size()));
  uint32_t blocked = queue(slot0, "blocked", data);
  uint32_t after = queue(slot0, "after", data);
  uint32_t other = queue(slot1, "other", data);
  pool.await(blocked);
  EXPECT_EQ(pool.job(blocked).state.load(), PlacingJob::kNeedsMain);
  EXPECT_EQ(pool.job(blocked).placed.result, Placed::kCannotCreate);
  pool.await(other);  // another directory goes on
  EXPECT_TRUE(pool.unfinished(slot0));
  for (int spin = 0; spin < 200000; ++spin) spinPause();
  EXPECT_FALSE(pool.ready(after));
  {
    MutexHold hold(&seen.mutex);
    // (Windows makes the file beside the name first: temp.00000000.)
    for (const std::string& name : seen.created[0]) EXPECT_NE(name, "after");
  }
  pool.resolve(blocked);
  pool.await(after);
  EXPECT_EQ(pool.job(after).placed.result, Placed::kPlaced);
  EXPECT_FALSE(pool.unfinished(slot0));
  for (uint32_t number : {blocked, after, other}) pool.retire(number);
  EXPECT_EQ(read("d0/after"), data);
}

// The placing finishes exactly between the main thread's look at its state
// and its wait: the wait must not sleep through that finish (when it was
// the last placing, no other would ever wake it).
struct Window {
  PlacingPool* pool;
  uint32_t number;
  int seamCalls;
  std::atomic<bool> returned;
};

void finishInTheWindow(void* argument) {
  Window* w = static_cast<Window*>(argument);
  if (w->seamCalls++ > 0) return;
  gateOpen.store(true);
  while (!w->pool->ready(w->number)) spinPause();
}

void awaitJob(void* argument) {
  Window* w = static_cast<Window*>(argument);
  w->pool->await(w->number);
  w->returned.store(true);
}

TEST_F(Pool, APlacingThatFinishesBetweenTheLookAndTheWaitWakesTheMainThread) {
  const std::string data = "data";
  std::string path = at("d0");
  uint32_t slot =
      pool.openSlot(dirs[0], &made[0], path.c_str(), static_cast<uint32_t>(path.size()));
  gateOpen.store(false);
  static Window w;
  w.pool = &pool;
  w.seamCalls = 0;
  w.returned.store(false);
  w.number = queue(slot, "last", data);
  pool.setWaitSeam(&finishInTheWindow, &w);
  static Thread waiter;
  ASSERT_EQ(startThread(&waiter, &awaitJob, &w), Outcome::kDone);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!w.returned.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool woke = w.returned.load();
  // A lost wake-up sleeps for ever: another placing's finish frees it.
  uint32_t rescue = woke ? 0 : queue(slot, "rescue", data);
  joinThread(&waiter);
  pool.setWaitSeam(nullptr, nullptr);
  EXPECT_TRUE(woke) << "the main thread slept through the last placing's finish";
  EXPECT_EQ(w.seamCalls, 1);
  EXPECT_EQ(pool.job(w.number).placed.result, Placed::kPlaced);
  pool.retire(w.number);
  if (!woke) {
    pool.await(rescue);
    pool.retire(rescue);
  }
}

}  // namespace
}  // namespace vorn
