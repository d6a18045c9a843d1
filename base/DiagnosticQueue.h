#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/UserModeCondition.h"
#include "base/UserModeLock.h"

// Whether a line comes once per packet or frame (streaming), or once per event of a playback.
// When the output stalls, streaming lines are the first to be dropped, so that the lines that
// tell what happened (errors, teardown) still find room.
enum class LineKind { Event, Streaming };

// The bounded queue between the threads that emit diagnostic lines and the one writer thread
// that writes them out. Lines keep their text and the order in which they were pushed, across
// all threads. Nothing that pushes ever waits for the writer: a line that does not fit is
// dropped and counted, and the next line that fits is preceded by the line
// "diagnostics: N lines dropped\n", so the count stands where the lines are missing.
//
// 32 KiB hold about six seconds of the busiest playback (eight streams, 25 frame lines a second
// each, about 26 bytes a line), and nearly half a minute of two streams.
//
// Producers: any thread, Push. Writer: the one thread that the owner started, Take and Written;
// it leaves when Take answers 0. Owner (the thread that starts and ends the writer): Attach,
// Detach, AskToEnd, WaitUntilDetached. One lock guards the positions and counts; lines are
// copied in under it and out of the storage outside it, and written outside it. Its waits stay
// in user mode, so a line costs its producer no system call, and the writer only the ones that
// put it to sleep and wake it.
class DiagnosticQueue {
 public:
  static constexpr size_t kDefaultCapacity = 32 * 1024;
  // The longest line the queue takes whole; longer ones are cut.
  static constexpr size_t kMaxLine = 1024;

  // `capacity` bytes of line text, each line stored with one byte more; streaming lines are
  // refused while less than an eighth of it is free.
  explicit DiagnosticQueue(size_t capacity = kDefaultCapacity);
  DiagnosticQueue(const DiagnosticQueue&) = delete;
  DiagnosticQueue& operator=(const DiagnosticQueue&) = delete;

  // Producer: queues `length` bytes of text (no NUL inside) as one line. False when it was
  // dropped.
  bool Push(const char* text, size_t length, LineKind kind);

  // Writer: waits until there is something to write, then for the end of a 100 ms period from
  // then (or until the queue is half full or an end is asked for), then moves every queued line
  // into `batch` (at least the queue's capacity), each followed by a NUL, and sets *bytes. Returns
  // the number of lines; 0 when the owner has asked the writer to end and nothing is left, or when
  // the last write failed and an end was asked for: the writer then leaves (the queue counts it
  // detached) and must not call again.
  size_t Take(char* batch, size_t* bytes);
  // Writer: the lines of the last Take are out, or `lost` of them could not be written; those
  // count as dropped.
  void Written(size_t lost);

  // Owner: a writer is about to start (true), or there is one already (false). Either way no
  // end is asked for any more.
  bool Attach();
  // Owner: start failed; the queue has no writer.
  void Detach();
  // Owner: asks the writer to leave once everything queued has been written.
  void AskToEnd();
  // Owner: waits up to `timeout` until no writer is attached. True when none is.
  bool WaitUntilDetached(std::chrono::milliseconds timeout);

 private:
  size_t FreeBytes() const;
  void Store(const char* text, size_t length);
  bool StoreDropCount();
  size_t FormatDropCount(char* line) const;
  // Writer, with the lock held.
  void WaitForWork();
  void CopyOut(size_t from, size_t bytes, char* batch) const;

  const size_t capacity;
  const size_t reserve;
  std::unique_ptr<char[]> storage;
  UserModeLock lock;
  // A first line, the queue half full, or an end asked for.
  UserModeCondition wakeWriter;
  UserModeCondition writerLeft;  // the writer has detached
  // Guarded by `lock`.
  size_t head = 0;         // where the oldest line starts
  size_t used = 0;         // bytes of queued lines, their NULs included
  size_t queuedLines = 0;  // lines queued since the writer last took them
  uint32_t dropped = 0;    // lines dropped since the last count line was queued or written
  bool lastWriteFailed = false;
  bool attached = false;  // a writer exists, or is being started
  bool ending = false;    // the writer leaves once the queue is empty
};
