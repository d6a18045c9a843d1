#include "record/StreamRecorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/record/AviFileReader.h"
#include "tests/record/AviProbe.h"
#include "tests/record/MemoryRecordingFile.h"

namespace {

AviStreamFormat TinyPicture() {
  AviStreamFormat format;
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

// A clock that does not move: the frames' numbers alone make the file's time.
int64_t StoppedClock() { return 0; }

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
  auto recorder =
      StreamRecorder::Start(std::make_unique<MemoryRecordingFile>(&bytes), TinyPicture(), counters,
                            nullptr, {}, RecordingQueue::kDefaultCapacity, StoppedClock);
  EXPECT_NE(recorder, nullptr);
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

// An audio stream's packets go into its file back to back, whatever their numbers and times:
// its sound is the file's time.
TEST(StreamRecorderTest, SoundIsRecordedWithoutEmptyFrames) {
  // A WAVEFORMATEX: µ-law, mono, 8000 samples and bytes a second, 1-byte blocks of 8 bits.
  const uint8_t kMuLaw[18] = {7, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
  AviStreamFormat sound;
  sound.waveFormat.assign(kMuLaw, kMuLaw + sizeof kMuLaw);
  std::vector<uint8_t> bytes;
  int64_t now = 0;
  StreamRecorder::Counters counters;
  auto recorder =
      StreamRecorder::Start(std::make_unique<MemoryRecordingFile>(&bytes), sound, &counters,
                            nullptr, {}, RecordingQueue::kDefaultCapacity, [&now] { return now; });
  ASSERT_NE(recorder, nullptr);
  const std::vector<uint8_t> packet(320, 0xFF);
  // Two skipped numbers, then five seconds without a packet before the stop.
  for (const uint32_t number : {1u, 2u, 5u, 6u}) {
    now += 400000;
    recorder->Offer(number, packet.data(), 320);
  }
  now += 50000000;
  ASSERT_TRUE(recorder->Finish());
  const AviFileReader file(bytes);
  ASSERT_TRUE(file.valid) << file.problem;
  EXPECT_EQ(file.indexed.size(), 4u);
  EXPECT_EQ(file.length, 4u * 320);
  EXPECT_EQ(counters.framesRecorded.load(), 4u);
}

// Frames offered on a clock the test moves: `count` frames numbered on from `firstNumber`, the
// first at `startMs` and then one every `everyMs`.
struct OfferedRun {
  uint32_t firstNumber;
  uint32_t count;
  int64_t startMs;
  int64_t everyMs;
};

struct ClockedRecording {
  std::vector<uint8_t> bytes;
  std::vector<size_t> framesAt;  // where in the file each offered frame is
  uint64_t length = 0;           // the file's frames, empty ones too
};

// Records the runs at 25 frames a second and stops at `stopMs`.
ClockedRecording RecordOnClock(const std::vector<OfferedRun>& runs, int64_t stopMs) {
  ClockedRecording recording;
  int64_t now = 0;  // in 100 ns units; the test's thread alone offers, finishes and reads it
  StreamRecorder::Counters counters;
  auto recorder = StreamRecorder::Start(std::make_unique<MemoryRecordingFile>(&recording.bytes),
                                        TinyPicture(), &counters, nullptr, {},
                                        RecordingQueue::kDefaultCapacity, [&now] { return now; });
  EXPECT_NE(recorder, nullptr);
  if (recorder == nullptr) return recording;
  const std::vector<uint8_t> picture(48, 0x7E);
  for (const OfferedRun& run : runs) {
    for (uint32_t i = 0; i < run.count; ++i) {
      now = (run.startMs + run.everyMs * i) * 10000;
      recorder->Offer(run.firstNumber + i, picture.data(), 48);
    }
  }
  now = stopMs * 10000;
  EXPECT_TRUE(recorder->Finish());
  const AviFileReader file(recording.bytes);
  EXPECT_TRUE(file.valid) << file.problem;
  recording.length = file.length;
  for (size_t at = 0; at < file.indexed.size(); ++at) {
    if (file.indexed[at].size != 0) recording.framesAt.push_back(at);
  }
  return recording;
}

// The file's time follows the clock: a time without frames, longer than the leeway, stands in
// the file as empty frames, whether the connection was lost (its successor numbers from 1
// again), stalled (the numbers go on), or skipped the numbers of the outage (filled once, not
// twice); and shorter irregularities add nothing.
TEST(StreamRecorderTest, TimeWithoutFramesBecomesEmptyFrames) {
  struct Case {
    const char* name;
    std::vector<OfferedRun> runs;
    int64_t stopMs;
    uint64_t length;
    size_t lastRunAt;  // where the last run's first frame is in the file
  };
  const Case cases[] = {
      {"a 3.2 s outage, numbered anew", {{1, 50, 0, 40}, {1, 50, 5200, 40}}, 7160, 180, 130},
      {"a 3.2 s stall", {{1, 50, 0, 40}, {51, 50, 5200, 40}}, 7160, 180, 130},
      {"an outage the numbers skip", {{1, 50, 0, 40}, {131, 50, 5200, 40}}, 7160, 180, 130},
      {"a pause of eleven periods", {{1, 1, 0, 40}, {2, 1, 440, 40}}, 440, 2, 1},
      {"a pause of twelve periods", {{1, 1, 0, 40}, {2, 1, 480, 40}}, 480, 13, 12},
      {"a frame late and then a burst",
       {{1, 10, 0, 40}, {11, 5, 700, 0}, {16, 10, 720, 40}},
       1080,
       25,
       15},
      // Ahead of the clock by a second before the outage: it is kept within the leeway, so that
      // the outage still shows but for those ten frames.
      {"faster than its format, then an outage",
       {{1, 100, 0, 30}, {1, 10, 6200, 40}},
       6560,
       179,
       169},
      {"a stop during an outage", {{1, 50, 0, 40}}, 5200, 130, 0},
  };
  for (const Case& c : cases) {
    const ClockedRecording recording = RecordOnClock(c.runs, c.stopMs);
    EXPECT_EQ(recording.length, c.length) << c.name;
    size_t offered = 0;
    for (const OfferedRun& run : c.runs) offered += run.count;
    ASSERT_EQ(recording.framesAt.size(), offered) << c.name;
    EXPECT_EQ(recording.framesAt[offered - c.runs.back().count], c.lastRunAt) << c.name;
  }
}

#ifndef _WIN32
TEST(StreamRecorderTest, FfprobeReadsAnOutageAsTheTimeItTook) {
  if (!AviProbe::Available()) GTEST_SKIP() << "no ffprobe";
  const ClockedRecording recording = RecordOnClock({{1, 50, 0, 40}, {1, 50, 5200, 40}}, 7160);
  const std::string path = AviProbe::WriteTemporary(recording.bytes, "outage.avi");
  ASSERT_FALSE(path.empty());
  const AviProbe probe(path);
  EXPECT_EQ(probe.warnings, "");
  EXPECT_EQ(probe.packets, "100");
  EXPECT_EQ(probe.duration, "7.200000");
  std::remove(path.c_str());
}
#endif

// The producer never waits for a stalled disk: what does not fit in the queue is dropped and
// counted, and what was queued is written once the disk moves again.
TEST(StreamRecorderTest, AStalledDiskDropsFramesInsteadOfHoldingUpThePlayer) {
  std::vector<uint8_t> bytes;
  auto file = std::make_unique<StallingFile>(&bytes);
  StallingFile* stalling = file.get();
  StreamRecorder::Counters counters;
  auto recorder = StreamRecorder::Start(std::move(file), TinyPicture(), &counters, nullptr, {},
                                        10 * 1024, StoppedClock);
  ASSERT_NE(recorder, nullptr);
  stalling->Hold();
  const std::vector<uint8_t> payload(1000, 1);
  // More than a second of frames, so that the writer reaches the stalled disk and stays there.
  for (uint32_t number = 1; number <= 200; ++number) recorder->Offer(number, payload.data(), 1000);
  const uint64_t dropped = counters.framesDropped.load();
  EXPECT_GT(dropped, 150u);
  stalling->Release();
  while (counters.framesRecorded.load() < 200 - dropped) std::this_thread::yield();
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
