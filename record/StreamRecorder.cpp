/*
 * Records a stream on a thread of its own, so that offering a frame never waits for the file.
 * Offer queues a copy of the frame or counts it as dropped; Run takes frames from the queue's
 * front, and Record passes them to the writer, filling short gaps in the numbering with empty
 * frames. Start writes the header before the thread exists; from then on only that thread uses the
 * writer.
 */
#include "record/StreamRecorder.h"

#include <new>
#include <utility>

#ifdef _WIN32
#include "base/LibraryThread.h"
#else
#include <system_error>
#endif

std::unique_ptr<StreamRecorder> StreamRecorder::Start(std::unique_ptr<RecordingFile> file,
                                                      const AviVideoFormat& format,
                                                      Counters* counters, EndedEarly ended,
                                                      AviWriter::Limits limits, size_t queueBytes) {
  std::unique_ptr<StreamRecorder> recorder(new (std::nothrow) StreamRecorder(
      std::move(file), format, counters, std::move(ended), limits, queueBytes));
  // A recorder given up here or below is destroyed through Finish, which finds no thread to join.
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

// The writer takes the raw file pointer and maxGapFrames asks the writer, so the members must be
// declared in that order.
StreamRecorder::StreamRecorder(std::unique_ptr<RecordingFile> target, const AviVideoFormat& format,
                               Counters* figures, EndedEarly endedEarly, AviWriter::Limits limits,
                               size_t queueBytes)
    : file(std::move(target)),
      writer(file.get(), format, limits),
      queue(queueBytes),
      counters(figures),
      ended(std::move(endedEarly)),
      maxGapFrames(writer.FramesPerIndex() * kMaxGapSeconds) {}

StreamRecorder::~StreamRecorder() { Finish(); }

void StreamRecorder::Offer(uint32_t frameNumber, const uint8_t* payload, uint32_t length) {
  // A recording that has ended takes nothing more, and drops nothing either.
  if (queue.Push(frameNumber, payload, length) != RecordingQueue::PushResult::Full) return;
  counters->framesDropped.fetch_add(1, std::memory_order_relaxed);
}

bool StreamRecorder::Finish() {
  if (!joined) {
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
    // Only now may the room be reused: frame.payload points into the queue's own buffer.
    queue.PopFront();
  }
  if (status == AviWriter::Status::Ok) {
    complete = writer.Finish() == AviWriter::Status::Ok;
    if (!complete && ended) ended();
    return;
  }
  // The frames still queued go nowhere; the producer's later frames are refused.
  queue.Close();
  // Closes the current segment after the index has filled up; complete is not set on this path.
  if (status == AviWriter::Status::IndexFull) writer.Finish();
  // This runs on the recorder's thread, so a callback that called Finish would wait for itself.
  if (ended) ended();
}

AviWriter::Status StreamRecorder::Record(const RecordingQueue::Frame& frame) {
  // Unsigned, so the wrap from 4294967295 to 0 is a step of 1. From 10 to 13 the step is 3 and two
  // empty frames keep the file's time; a repeated number gives 0 and adds none.
  const uint32_t step = frame.frameNumber - lastFrameNumber;
  if (haveFrame && step > 1 && step - 1 <= maxGapFrames) {
    for (uint32_t skipped = 0; skipped < step - 1; ++skipped) {
      const AviWriter::Status status = writer.WriteFrame(nullptr, 0, false);
      if (status != AviWriter::Status::Ok) return status;
    }
  }
  haveFrame = true;
  lastFrameNumber = frame.frameNumber;
  const AviWriter::Status status = writer.WriteFrame(frame.payload, frame.length, true);
  if (status == AviWriter::Status::Ok) {
    counters->framesRecorded.fetch_add(1, std::memory_order_relaxed);
  }
  return status;
}
