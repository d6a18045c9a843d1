#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#ifdef _WIN32
#include "base/UniqueHandle.h"
#else
#include <thread>
#endif

#include "record/AviWriter.h"
#include "record/RecordingFile.h"
#include "record/RecordingQueue.h"

// One recording of one stream into an AVI file. The thread that plays the stream offers each
// frame as it comes (Offer: a copy into a bounded queue, never a wait, with the clock's time);
// the recorder's own thread writes the frames to the file through an AviWriter, with empty
// frames where the stream brought none, so that the file's time follows the clock:
// - an empty frame for every frame number the stream skipped;
// - when frames stop coming (a lost connection, a stalled one, a stop during either) and the
//   file falls behind the clock by more than kLeewayFrames, empty frames up to the clock. A new
//   connection that numbers its frames from 1 again simply goes on from there.
// The clock counts from the first frame, and moves on when the stream runs ahead of it (more
// frame numbers than its time, or a rate above the format's): the file keeps within
// kLeewayFrames of the clock either way, so ordinary jitter adds nothing.
//
// Threads: the owner (the host's thread) calls Start and Finish; one producer calls Offer; the
// recorder's thread is started by Start, ends once Finish has closed the queue and every
// queued frame is written (or at once when a write fails), and is joined by Finish (or by the
// destructor, which finishes a recording its owner did not). On Windows the thread holds a
// reference of its own on the module (StartLibraryThread), as every thread of the library does.
//
// A write the file refuses (a full or failing disk), or an index that is full, ends the
// recording: the thread calls `ended` once, from that thread, and takes no more frames; the
// file stays readable up to its last second of frames.
class StreamRecorder {
 public:
  // Figures that outlive one recording: the owner keeps them, the recorder adds to them, and
  // any thread reads them. Relaxed everywhere: each is a figure of its own, read whole, and no
  // other memory is published through it.
  struct Counters {
    std::atomic<uint64_t> framesRecorded{0};  // recorder's thread: the stream's frames written
    std::atomic<uint64_t> framesDropped{0};   // producer: frames refused by a full queue
  };
  using EndedEarly = std::function<void()>;
  // A monotonic time in 100 ns units, the unit of the frame time.
  using Clock = std::function<int64_t()>;

  // A jump in frame numbers longer than this many seconds is taken as the stream numbering
  // its frames anew, and is not filled.
  static constexpr uint32_t kMaxGapSeconds = 60;
  // How far, in frame periods, the file may fall behind the clock before empty frames fill the
  // difference, and run ahead of it before the clock is moved on.
  static constexpr uint64_t kLeewayFrames = 10;

  // Writes the file's header and starts the thread. Null when the header cannot be written, or
  // no memory or thread can be had; the file is then left as it is. Without a clock the
  // recorder reads the system's steady clock; the producer and the owner call it.
  static std::unique_ptr<StreamRecorder> Start(std::unique_ptr<RecordingFile> file,
                                               const AviStreamFormat& format, Counters* counters,
                                               EndedEarly ended, AviWriter::Limits limits = {},
                                               size_t queueBytes = RecordingQueue::kDefaultCapacity,
                                               Clock clock = {});
  ~StreamRecorder();
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  // Producer: queues a copy of the frame, or counts it as dropped when the queue is full.
  void Offer(uint32_t frameNumber, const uint8_t* payload, uint32_t length);
  // Owner: writes what is queued, and empty frames up to now when the stream has brought
  // nothing for a while, closes the file and joins the thread. True when the file is complete;
  // false when the recording had ended early. A second call only answers again.
  bool Finish();

 private:
  StreamRecorder(std::unique_ptr<RecordingFile> file, const AviStreamFormat& format,
                 Counters* counters, EndedEarly ended, AviWriter::Limits limits, size_t queueBytes,
                 Clock clock);

  void Run();
  bool StartThread();
  void JoinThread();
#ifdef _WIN32
  static DWORD WINAPI ThreadEntry(void* recorder);
#endif
  // Writes one frame, after the empty frames that fill a gap before it.
  AviWriter::Status Record(const RecordingQueue::Frame& frame);
  // The empty frames for the numbers skipped before `frameNumber`.
  uint32_t SkippedNumbers(uint32_t frameNumber) const;
  // Empty frames up to where the clock stands at `at`, when the file is further behind than
  // the leeway.
  AviWriter::Status CatchUpWithClock(int64_t at);
  // Moves the clock's start on so that the file, having just written a frame offered at `at`,
  // is at most the leeway ahead of it.
  void KeepClockWithinLeeway(int64_t at);
  // The frame periods from the clock's start to `at`.
  uint64_t FramesByClock(int64_t at) const;
  AviWriter::Status WriteEmptyFrames(uint64_t count);

  const std::unique_ptr<RecordingFile> file;
  AviWriter writer;  // the recorder's thread's, once started
  RecordingQueue queue;
  Counters* const counters;
  const EndedEarly ended;
  const uint32_t maxGapFrames;
  const Clock clock;
  bool haveFrame = false;        // recorder's thread: a frame has been written
  uint32_t lastFrameNumber = 0;  // recorder's thread
  int64_t clockStart = 0;        // recorder's thread: where the file's time 0 is on the clock
  // Written by the owner before it closes the queue; read by the recorder's thread once the
  // queue has told it so (the queue's lock orders the two).
  int64_t finishedAt = 0;
  // Written by the recorder's thread as it leaves; read by the owner after joining it.
  bool complete = false;
  bool joined = false;  // owner's
#ifdef _WIN32
  UniqueHandle thread;
#else
  std::thread thread;
#endif
};
