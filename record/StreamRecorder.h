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
// frame as it comes (Offer: a copy into a bounded queue, never a wait); the recorder's own
// thread writes the frames to the file through an AviWriter, with an empty frame for every
// frame number the stream skipped, so the file's time matches the stream's.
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

  // A jump in frame numbers longer than this many seconds is taken as the stream numbering
  // its frames anew, and is not filled.
  static constexpr uint32_t kMaxGapSeconds = 60;

  // Writes the file's header and starts the thread. Null when the header cannot be written, or
  // no memory or thread can be had; the file is then left as it is.
  static std::unique_ptr<StreamRecorder> Start(
      std::unique_ptr<RecordingFile> file, const AviVideoFormat& format, Counters* counters,
      EndedEarly ended, AviWriter::Limits limits = {},
      size_t queueBytes = RecordingQueue::kDefaultCapacity);
  ~StreamRecorder();
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  // Producer: queues a copy of the frame, or counts it as dropped when the queue is full.
  void Offer(uint32_t frameNumber, const uint8_t* payload, uint32_t length);
  // Owner: writes what is queued, closes the file and joins the thread. True when the file is
  // complete; false when the recording had ended early. A second call only answers again.
  bool Finish();

 private:
  StreamRecorder(std::unique_ptr<RecordingFile> file, const AviVideoFormat& format,
                 Counters* counters, EndedEarly ended, AviWriter::Limits limits, size_t queueBytes);

  void Run();
  bool StartThread();
  void JoinThread();
#ifdef _WIN32
  static DWORD WINAPI ThreadEntry(void* recorder);
#endif
  // Writes one frame, after the empty frames that fill a gap before it.
  AviWriter::Status Record(const RecordingQueue::Frame& frame);

  const std::unique_ptr<RecordingFile> file;
  AviWriter writer;  // the recorder's thread's, once started
  RecordingQueue queue;
  Counters* const counters;
  const EndedEarly ended;
  const uint32_t maxGapFrames;
  bool haveFrame = false;        // recorder's thread: a frame has been written
  uint32_t lastFrameNumber = 0;  // recorder's thread
  // Written by the recorder's thread as it leaves; read by the owner after joining it.
  bool complete = false;
  bool joined = false;  // owner's
#ifdef _WIN32
  UniqueHandle thread;
#else
  std::thread thread;
#endif
};
