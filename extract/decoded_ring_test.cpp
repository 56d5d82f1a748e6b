#include "extract/decoded_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vorn {
namespace {

uint8_t gBlocks[kDecodedBlocks][kDecodedBlockSize];
DecodedRing gRing;

uint8_t* const* ringBlocks() {
  static uint8_t* blocks[kDecodedBlocks];
  for (uint32_t k = 0; k < kDecodedBlocks; ++k) blocks[k] = gBlocks[k];
  return blocks;
}

// What the fake producer does, step by step: 'c' fills a chunk (each byte
// its number) and passes it on, 'd' keeps a damage event, 'f' a failed
// read, 'r' a read of 10 bytes, 'e' ends with 1000 bytes of the chunk.
struct Script {
  std::string steps;
  uint32_t chunks = 0;
};

void produceScript(void* argument) {
  Script* script = static_cast<Script*>(argument);
  uint32_t chunk = 0;
  for (char step : script->steps) {
    switch (step) {
      case 'c':
      case 'e':
        for (uint32_t i = 0; i < kBlockSize; ++i) gRing.chunk()[i] = static_cast<uint8_t>(chunk);
        ++chunk;
        if (step == 'e') {
          gRing.end(1000, 7);
          script->chunks = chunk;
          return;
        }
        if (!gRing.chunkFull()) return;
        break;
      case 'd':
        gRing.event(RingItemKind::kDamage, chunk);
        break;
      case 'f':
        gRing.event(RingItemKind::kReadFailed, 5);
        break;
      case 'r':
        gRing.read(10);
        break;
    }
  }
}

// What the main side met, in the script's letters: "c<n>" a chunk's bytes
// (n: the number its bytes carry, checked whole), "d<n>", "f", "r<bytes>",
// "e<size of the last bytes>".
std::string consume() {
  std::string log;
  uint32_t partial = 0;
  for (;;) {
    RingItem item = gRing.next();
    switch (item.kind) {
      case RingItemKind::kBytes: {
        for (uint32_t i = 1; i < item.size; ++i)
          if (item.bytes[i] != item.bytes[0]) return log + "<mixed chunk>";
        if (item.size == kBlockSize)
          log += "c" + std::to_string(item.bytes[0]);
        else
          partial = item.size;
        break;
      }
      case RingItemKind::kDamage:
        log += "d" + std::to_string(item.value);
        break;
      case RingItemKind::kReadFailed:
        log += "f" + std::to_string(item.value);
        break;
      case RingItemKind::kRead:
        log += "r" + std::to_string(item.value);
        break;
      case RingItemKind::kEnd:
        return log + "e" + std::to_string(partial) + "," + std::to_string(item.value);
    }
  }
}

TEST(DecodedRing, BytesAndEventsComeInTheProducersOrder) {
  // Many times around the ring; events kept while a chunk is being written
  // come before that chunk, reads with nothing between them come as one.
  Script script;
  std::string expected;
  for (uint32_t k = 0; k < 3 * kDecodedBlocks * kChunksInBlock; ++k) {
    if (k % 5 == 1) {
      script.steps += "rr";
      expected += "r20";
    }
    if (k == 7) {
      script.steps += "rfr";
      expected += "r10f5r10";
    }
    if (k == 9) {
      script.steps += "d";
      expected += "d" + std::to_string(k);
    }
    script.steps += "c";
    expected += "c" + std::to_string(k);
  }
  script.steps += "de";
  uint32_t last = 3 * kDecodedBlocks * kChunksInBlock;
  expected += "d" + std::to_string(last) + "e1000,7";
  ASSERT_TRUE(gRing.start(ringBlocks(), &produceScript, &script));
  EXPECT_EQ(consume(), expected);
  gRing.finish();
}

TEST(DecodedRing, AProducerThatReturnsWithoutAnEndLeavesNoWait) {
  Script script;
  script.steps = std::string(kChunksInBlock, 'c') + "d";
  std::string expected;
  for (uint32_t k = 0; k < kChunksInBlock; ++k) expected += "c" + std::to_string(k);
  ASSERT_TRUE(gRing.start(ringBlocks(), &produceScript, &script));
  // The producer returned without an end: the main side is not left
  // waiting, and what was kept in a block never passed on is not seen.
  EXPECT_EQ(consume(), expected + "e0,0");
  gRing.finish();
}

std::atomic<uint32_t> gMade{0};

void produceForever(void*) {
  gMade.store(0);
  while (gRing.chunkFull()) gMade.fetch_add(1);
}

TEST(DecodedRing, AStopEndsTheProducerThatWaitsForRoom) {
  ASSERT_TRUE(gRing.start(ringBlocks(), &produceForever, nullptr));
  for (int k = 0; k < 3; ++k) ASSERT_EQ(gRing.next().kind, RingItemKind::kBytes);
  gRing.finish();  // joins: a producer that went on waiting would hang here
  // The ring's room, the block in hand and the one it was writing.
  EXPECT_LE(gMade.load(), (kDecodedBlocks + 2) * kChunksInBlock);
}

Outcome refuse(Thread*, ThreadBody, void*) {
  return Outcome::kFailed;
}

bool gRan = false;
void markRan(void*) {
  gRan = true;
}

TEST(DecodedRing, ARefusedThreadRunsNothing) {
  DecodedRing ring;
  ring.setStarter(&refuse);
  gRan = false;
  EXPECT_FALSE(ring.start(ringBlocks(), &markRan, nullptr));
  ring.finish();  // nothing to join
  EXPECT_FALSE(gRan);
}

// The seams: each side, at its first failed test, lets the other side
// move (a block passed on, a block freed) before it waits. A wake-up lost
// there would sleep for ever: a watchdog fails the run after ten seconds.
struct SeamWindow {
  std::atomic<uintptr_t> producer{0};
  std::atomic<int> producerSeams{0};
  std::atomic<int> mainSeams{0};
  std::atomic<bool> inProducerSeam{false};
  std::atomic<bool> freedInSeam{false};
  std::atomic<bool> go{false};
  std::atomic<bool> passedOn{false};
};
SeamWindow gSeam;

void seamOfBoth(void*) {
  if (currentThreadId() == gSeam.producer.load()) {
    if (gSeam.producerSeams.fetch_add(1) > 0) return;
    gSeam.inProducerSeam.store(true);
    while (!gSeam.freedInSeam.load()) std::this_thread::yield();
  } else {
    if (gSeam.mainSeams.fetch_add(1) > 0) return;
    gSeam.go.store(true);
    while (!gSeam.passedOn.load()) std::this_thread::yield();
  }
}

void produceAfterGo(void* argument) {
  gSeam.producer.store(currentThreadId());
  while (!gSeam.go.load()) std::this_thread::yield();
  produceScript(argument);
  gSeam.passedOn.store(true);
}

class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (!done_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (done_.load()) return;
          std::fputs("a side of the ring slept through the other's event\n", stderr);
          std::_Exit(1);
        }) {}
  ~Watchdog() {
    done_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(DecodedRing, ABlockPassedOnBetweenTheTestAndTheWaitIsNotMissed) {
  Watchdog watchdog;
  gSeam.producerSeams.store(0);
  gSeam.mainSeams.store(0);
  gSeam.go.store(false);
  gSeam.passedOn.store(false);
  gSeam.producer.store(0);
  Script script;
  script.steps = "cce";
  gRing.setSeams(&seamOfBoth, nullptr);
  ASSERT_TRUE(gRing.start(ringBlocks(), &produceAfterGo, &script));
  EXPECT_EQ(consume(), "c0c1e1000,7");
  gRing.finish();
  gRing.setSeams(nullptr, nullptr);
  EXPECT_EQ(gSeam.mainSeams.load(), 1) << "the main side tested once more, after the block";
}

TEST(DecodedRing, ABlockFreedBetweenTheTestAndTheWaitIsNotMissed) {
  Watchdog watchdog;
  gSeam.producerSeams.store(0);
  gSeam.mainSeams.store(1);  // the main side's seam does nothing here
  gSeam.inProducerSeam.store(false);
  gSeam.freedInSeam.store(false);
  gSeam.go.store(true);
  gSeam.producer.store(0);
  Script script;
  uint32_t chunks = (kDecodedBlocks + 1) * kChunksInBlock;
  script.steps = std::string(chunks, 'c') + "e";
  gRing.setSeams(&seamOfBoth, nullptr);
  ASSERT_TRUE(gRing.start(ringBlocks(), &produceAfterGo, &script));
  // The ring is full and the producer is in its seam: free the first block.
  while (!gSeam.inProducerSeam.load()) std::this_thread::yield();
  std::string log;
  for (uint32_t k = 0; k <= kChunksInBlock; ++k) {
    RingItem item = gRing.next();
    ASSERT_EQ(item.kind, RingItemKind::kBytes);
    log += "c" + std::to_string(item.bytes[0]);
  }
  gSeam.freedInSeam.store(true);
  log += consume();
  gRing.finish();
  gRing.setSeams(nullptr, nullptr);
  std::string expected;
  for (uint32_t k = 0; k <= chunks; ++k) expected += "c" + std::to_string(k);
  EXPECT_EQ(log, expected.substr(0, expected.rfind('c')) + "e1000,7");
  EXPECT_EQ(gSeam.producerSeams.load(), 1) << "the producer tested once more, after the free";
}

}  // namespace
}  // namespace vorn
