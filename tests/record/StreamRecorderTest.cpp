/*
 * Runs a StreamRecorder against files held in memory and checks what the finished AVI holds. The
 * recording tests start a recorder, hand it frames through Offer, close it with Finish, and only
 * then read the bytes back through AviFileReader. The byte vector and the counters belong to the
 * test and are declared before the recorder, because the file keeps a bare pointer to the vector.
 * Some tests read the counters while the recorder is still running.
 */
#include "record/StreamRecorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/record/AviFileReader.h"
#include "tests/record/MemoryRecordingFile.h"

namespace {

// Fills a BITMAPINFOHEADER by its little-endian offsets; the values are below 256, so the low byte
// of each field is enough. The frame time is in units of 100 ns: 400000 is 40 ms, or 25 frames a
// second, on which the minute and whole-second limits below rest.
AviVideoFormat TinyPicture() {
  AviVideoFormat format;
  format.bitmapInfo.assign(40, 0);
  format.bitmapInfo[0] = 40;
  format.bitmapInfo[4] = 4;  // 4x4 pixels, 24 bits
  format.bitmapInfo[8] = 4;
  format.bitmapInfo[12] = 1;
  format.bitmapInfo[14] = 24;
  format.avgTimePerFrame = 400000;
  return format;
}

// A file in memory whose appends, once held, wait until released: a disk that has stalled.
class StallingFile final : public RecordingFile {
 public:
  explicit StallingFile(std::vector<uint8_t>* bytes) : memory(bytes) {}
  bool Append(const uint8_t* from, size_t count) override {
    // The lock stays held through the write, so Hold returns only when no append is under way, and
    // an append that comes later waits.
    std::unique_lock<std::mutex> hold(lock);
    released.wait(hold, [this] { return !holding; });
    return memory.Append(from, count);
  }
  bool Overwrite(uint64_t offset, const uint8_t* from, size_t count) override {
    return memory.Overwrite(offset, from, count);
  }
  void Hold() {
    std::lock_guard<std::mutex> hold(lock);
    holding = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> hold(lock);
      holding = false;
    }
    released.notify_all();
  }

 private:
  MemoryRecordingFile memory;
  std::mutex lock;
  std::condition_variable released;
  bool holding = false;  // guarded by `lock`
};

// One call to Offer. The length may be at most 100, the size of the payload that RecordedSizes
// passes.
struct Offered {
  uint32_t frameNumber;
  uint32_t length;
};

// Offers the frames, finishes, and reads back the sizes of the file's frames.
std::vector<uint32_t> RecordedSizes(const std::vector<Offered>& frames,
                                    StreamRecorder::Counters* counters) {
  std::vector<uint8_t> bytes;
  auto recorder = StreamRecorder::Start(std::make_unique<MemoryRecordingFile>(&bytes),
                                        TinyPicture(), counters, nullptr);
  EXPECT_NE(recorder, nullptr);
  // EXPECT_NE does not leave the function, and ASSERT cannot be used where a value is returned, so
  // null is handled here.
  if (recorder == nullptr) return {};
  const std::vector<uint8_t> payload(100, 0x5A);
  for (const Offered& frame : frames)
    recorder->Offer(frame.frameNumber, payload.data(), frame.length);
  EXPECT_TRUE(recorder->Finish());
  const AviFileReader file(bytes);
  EXPECT_TRUE(file.valid) << file.problem;
  std::vector<uint32_t> sizes;
  for (const auto& frame : file.indexed) sizes.push_back(frame.size);
  return sizes;
}

// A skipped frame number becomes an empty frame, so that the file's time is the stream's; a
// number that goes back, or jumps by more than a minute of frames, is the stream counting anew.
TEST(StreamRecorderTest, GapsInFrameNumbersBecomeEmptyFrames) {
  struct Case {
    const char* name;
    std::vector<Offered> frames;
    std::vector<uint32_t> sizes;
  };
  // Frames 1, 2 and 5 leave 3 and 4 missing, hence two zeros before 12. From 0xFFFFFFFF to 1 only
  // the number 0 is missing, hence one zero.
  const Case cases[] = {
      {"in order", {{1, 10}, {2, 11}, {3, 12}}, {10, 11, 12}},
      {"two skipped", {{1, 10}, {2, 11}, {5, 12}}, {10, 11, 0, 0, 12}},
      {"the first frame's number", {{40, 10}, {41, 11}}, {10, 11}},
      {"a repeat and a step back", {{5, 10}, {5, 11}, {3, 12}, {4, 13}}, {10, 11, 12, 13}},
      {"across the wrap of 32 bits", {{0xFFFFFFFFu, 10}, {1, 11}}, {10, 0, 11}},
      {"a minute exactly",
       {{1, 10}, {1502, 11}},
       [] {
         // Between 1 and 1502 lie 1500 missing numbers, exactly a minute at 25 frames a second.
         // With one more missing, as in the next case, no empty frames are put in.
         std::vector<uint32_t> sizes(1502, 0);
         sizes.front() = 10;
         sizes.back() = 11;
         return sizes;
       }()},
      {"longer than a minute", {{1, 10}, {1503, 11}}, {10, 11}},
      {"an empty payload", {{1, 10}, {2, 0}}, {10, 0}},
  };
  for (const Case& c : cases) {
    StreamRecorder::Counters counters;
    EXPECT_EQ(RecordedSizes(c.frames, &counters), c.sizes) << c.name;
    // Empty frames put in for gaps are not counted: the minute case expects 2 here, though its
    // file holds 1502 frames.
    EXPECT_EQ(counters.framesRecorded.load(), c.frames.size()) << c.name;
    EXPECT_EQ(counters.framesDropped.load(), 0u) << c.name;
  }
}

// The producer never waits for a stalled disk: what does not fit in the queue is dropped and
// counted, and what was queued is written once the disk moves again.
TEST(StreamRecorderTest, AStalledDiskDropsFramesInsteadOfHoldingUpThePlayer) {
  std::vector<uint8_t> bytes;
  auto file = std::make_unique<StallingFile>(&bytes);
  // Start takes the file over, so this pointer is good only while the recorder keeps it.
  StallingFile* stalling = file.get();
  StreamRecorder::Counters counters;
  auto recorder =
      StreamRecorder::Start(std::move(file), TinyPicture(), &counters, nullptr, {}, 10 * 1024);
  ASSERT_NE(recorder, nullptr);
  // Held only after Start, which writes the file's header itself and would otherwise wait for a
  // Release that this thread never reaches.
  stalling->Hold();
  const std::vector<uint8_t> payload(1000, 1);
  // More than a second of frames, so that the writer reaches the stalled disk and stays there.
  for (uint32_t number = 1; number <= 200; ++number) recorder->Offer(number, payload.data(), 1000);
  const uint64_t dropped = counters.framesDropped.load();
  // The queue has room for ten payloads of 1000 bytes; beyond those, only what the writer takes
  // out before it stalls makes room for more.
  EXPECT_GT(dropped, 150u);
  stalling->Release();
  while (counters.framesRecorded.load() < 200 - dropped) std::this_thread::yield();
  // There is room again by now. The number 201 also shows up any drops at the end of the burst as
  // a gap, so the file must come to 201 frames.
  recorder->Offer(201, payload.data(), 1000);
  EXPECT_TRUE(recorder->Finish());
  EXPECT_EQ(counters.framesRecorded.load(), 201 - dropped);
  const AviFileReader read(bytes);
  ASSERT_TRUE(read.valid) << read.problem;
  EXPECT_EQ(read.length, 201u) << "each dropped frame stands as an empty one";
}

TEST(StreamRecorderTest, AFailingDiskEndsTheRecordingOnceAndTakesNoMoreFrames) {
  std::vector<uint8_t> bytes;
  StreamRecorder::Counters counters;
  std::mutex lock;
  std::condition_variable endedChanged;
  int ended = 0;
  auto recorder = StreamRecorder::Start(std::make_unique<MemoryRecordingFile>(&bytes, 400 * 1024),
                                        TinyPicture(), &counters, [&] {
                                          // The callback may run on another thread than the one
                                          // offering frames, so the count is guarded.
                                          std::lock_guard<std::mutex> hold(lock);
                                          ++ended;
                                          endedChanged.notify_all();
                                        });
  ASSERT_NE(recorder, nullptr);
  const std::vector<uint8_t> payload(4000, 2);
  uint32_t number = 1;
  {
    std::unique_lock<std::mutex> hold(lock);
    while (ended == 0) {
      // Offer runs without the lock, so that a callback arriving meanwhile can take it and is not
      // left waiting for this thread.
      hold.unlock();
      recorder->Offer(number++, payload.data(), 4000);
      hold.lock();
      endedChanged.wait_for(hold, std::chrono::milliseconds(1));
    }
  }
  const uint64_t dropped = counters.framesDropped.load();
  for (int i = 0; i < 10; ++i) recorder->Offer(number++, payload.data(), 4000);
  EXPECT_EQ(counters.framesDropped.load(), dropped) << "an ended recording drops nothing";
  // False because a write was refused. Finishing must not run the callback again, which the count
  // of 1 checks.
  EXPECT_FALSE(recorder->Finish());
  EXPECT_EQ(ended, 1);
  const AviFileReader read(bytes);
  ASSERT_TRUE(read.valid) << read.problem;
  EXPECT_GT(read.indexed.size(), 0u);
  EXPECT_EQ(read.indexed.size() % 25, 0u) << "indexed up to its last whole second";
}

TEST(StreamRecorderTest, AFileThatTakesNoHeaderGivesNoRecorder) {
  // A budget of 100 bytes is less than the headers that Start writes, so the failure comes before
  // a frame is offered.
  std::vector<uint8_t> bytes;
  StreamRecorder::Counters counters;
  EXPECT_EQ(StreamRecorder::Start(std::make_unique<MemoryRecordingFile>(&bytes, 100), TinyPicture(),
                                  &counters, nullptr),
            nullptr);
}

}  // namespace
