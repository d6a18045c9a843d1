/*
 * Moves a stream's frames from the playing thread through a bounded queue to a thread that writes
 * them into an AVI file, padding video with empty frames so that it keeps time. Start writes the
 * header before the thread exists, because the writer belongs to that thread from then on. Offer
 * stamps each frame with the clock; Run takes them off the queue in turn and Record settles the
 * padding before each one. Finish sets the stop time, closes the queue and joins, and only then
 * reads the result the thread left.
 */
#include "record/StreamRecorder.h"

#include <chrono>
#include <new>
#include <utility>

#ifdef _WIN32
#include "base/LibraryThread.h"
#else
#include <system_error>
#endif

std::unique_ptr<StreamRecorder> StreamRecorder::Start(std::unique_ptr<RecordingFile> file,
                                                      const AviStreamFormat& format,
                                                      Counters* counters, EndedEarly ended,
                                                      AviWriter::Limits limits, size_t queueBytes,
                                                      Clock clock) {
  std::unique_ptr<StreamRecorder> recorder(new (std::nothrow) StreamRecorder(
      std::move(file), format, counters, std::move(ended), limits, queueBytes, std::move(clock)));
  // Returning null here or below destroys the recorder, whose destructor still runs Finish;
  // JoinThread then finds no thread and returns at once.
  if (recorder == nullptr || !recorder->queue.IsReady()) return nullptr;
  if (recorder->writer.Begin() != AviWriter::Status::Ok) return nullptr;
  if (!recorder->StartThread()) return nullptr;
  return recorder;
}

#ifdef _WIN32
DWORD WINAPI StreamRecorder::ThreadEntry(void* recorder) {
  static_cast<StreamRecorder*>(recorder)->Run();
  return 0;
}

bool StreamRecorder::StartThread() {
  thread = StartLibraryThread(ThreadEntry, this);
  return thread.IsValid();
}

void StreamRecorder::JoinThread() {
  if (!thread) return;
  WaitForSingleObject(thread.Get(), INFINITE);
  thread.Reset();
}
#else
bool StreamRecorder::StartThread() {
  try {
    thread = std::thread(&StreamRecorder::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void StreamRecorder::JoinThread() {
  if (thread.joinable()) thread.join();
}
#endif

namespace {

int64_t SteadyClockNow() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Members initialize in declaration order, which this list relies on: the writer takes its pointer
// from file, as target is empty by then, and maxGapFrames asks the finished writer.
StreamRecorder::StreamRecorder(std::unique_ptr<RecordingFile> target, const AviStreamFormat& format,
                               Counters* figures, EndedEarly endedEarly, AviWriter::Limits limits,
                               size_t queueBytes, Clock readClock)
    : file(std::move(target)),
      writer(file.get(), format, limits),
      queue(queueBytes),
      counters(figures),
      ended(std::move(endedEarly)),
      maxGapFrames(writer.FramesPerIndex() * kMaxGapSeconds),
      clock(readClock ? std::move(readClock) : Clock(SteadyClockNow)) {}

StreamRecorder::~StreamRecorder() { Finish(); }

void StreamRecorder::Offer(uint32_t frameNumber, const uint8_t* payload, uint32_t length) {
  // A recording that has ended takes nothing more, and drops nothing either.
  if (queue.Push(frameNumber, clock(), payload, length) != RecordingQueue::PushResult::Full) {
    return;
  }
  counters->framesDropped.fetch_add(1, std::memory_order_relaxed);
}

bool StreamRecorder::Finish() {
  if (!joined) {
    finishedAt = clock();
    // Closing must precede joining, since a thread waiting on an open, empty queue would never
    // leave its loop.
    queue.Close();
    JoinThread();
    joined = true;
  }
  return complete;
}

void StreamRecorder::Run() {
  RecordingQueue::Frame frame;
  AviWriter::Status status = AviWriter::Status::Ok;
  while (status == AviWriter::Status::Ok && queue.WaitFront(&frame)) {
    status = Record(frame);
    queue.PopFront();
  }
  // A stop while the stream brings nothing: the file lasts until the stop.
  if (status == AviWriter::Status::Ok && haveFrame && !writer.IsAudio()) {
    // Without a first frame clockStart would still be 0, and the clock's whole reading would count
    // as a gap.
    status = CatchUpWithClock(finishedAt);
  }
  if (status == AviWriter::Status::Ok) {
    complete = writer.Finish() == AviWriter::Status::Ok;
    // The owner may be blocked in JoinThread while this runs, so the callback must not wait for
    // the owner's thread.
    if (!complete && ended) ended();
    return;
  }
  // The frames still queued go nowhere; the producer's later frames are refused.
  queue.Close();
  // A full index still gets the file closed in order, yet complete stays false; after any other
  // failure nothing more is written.
  if (status == AviWriter::Status::IndexFull) writer.Finish();
  if (ended) ended();
}

// An audio stream's time is the sound it holds: its packets go back to back, and no empty
// frame stands for time without them.
AviWriter::Status StreamRecorder::Record(const RecordingQueue::Frame& frame) {
  const bool keepsClock = !writer.IsAudio();
  if (haveFrame && keepsClock) {
    // Skipped numbers go first: they raise FramesWritten, so the clock check adds only what is
    // still lacking and no gap is filled twice.
    AviWriter::Status status = WriteEmptyFrames(SkippedNumbers(frame.frameNumber));
    if (status == AviWriter::Status::Ok) status = CatchUpWithClock(frame.offeredAt);
    if (status != AviWriter::Status::Ok) return status;
  } else if (!haveFrame) {
    clockStart = frame.offeredAt;
  }
  haveFrame = true;
  lastFrameNumber = frame.frameNumber;
  const AviWriter::Status status = writer.WriteFrame(frame.payload, frame.length, true);
  if (status != AviWriter::Status::Ok) return status;
  counters->framesRecorded.fetch_add(1, std::memory_order_relaxed);
  if (keepsClock) KeepClockWithinLeeway(frame.offeredAt);
  return status;
}

// Unsigned subtraction covers every case: 100 to 104 gives step 4 and 3 empty frames, a repeated
// number gives 0, and a restart from 500 to 1 wraps to a huge step, beyond maxGapFrames, and fills
// nothing.
uint32_t StreamRecorder::SkippedNumbers(uint32_t frameNumber) const {
  const uint32_t step = frameNumber - lastFrameNumber;
  return step > 1 && step - 1 <= maxGapFrames ? step - 1 : 0;
}

uint64_t StreamRecorder::FramesByClock(int64_t at) const {
  return at > clockStart
             ? static_cast<uint64_t>(at - clockStart) / static_cast<uint64_t>(writer.FrameTime())
             : 0;
}

// Past the leeway the whole difference is filled, not just the excess: with 25 written, 35 due
// adds nothing, but 36 due adds 11.
AviWriter::Status StreamRecorder::CatchUpWithClock(int64_t at) {
  const uint64_t due = FramesByClock(at);
  const uint64_t written = writer.FramesWritten();
  if (due <= written + kLeewayFrames) return AviWriter::Status::Ok;
  return WriteEmptyFrames(due - written);
}

void StreamRecorder::KeepClockWithinLeeway(int64_t at) {
  // The index of the frame just written, so FramesWritten is at least 1 here. With position 50 and
  // the clock at 30, the start moves back until the clock stands at 40.
  const uint64_t position = writer.FramesWritten() - 1;
  if (position <= FramesByClock(at) + kLeewayFrames) return;
  clockStart = at - static_cast<int64_t>(position - kLeewayFrames) * writer.FrameTime();
}

AviWriter::Status StreamRecorder::WriteEmptyFrames(uint64_t count) {
  for (uint64_t written = 0; written < count; ++written) {
    const AviWriter::Status status = writer.WriteFrame(nullptr, 0, false);
    if (status != AviWriter::Status::Ok) return status;
  }
  return AviWriter::Status::Ok;
}
