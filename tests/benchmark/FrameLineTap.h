#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/UniqueHandle.h"

// Catches the library's "framenum=%d,get video %d" lines, and the decoder's "h264 picture
// %llu,video %d" lines, while a benchmark phase runs and stamps each with the time it arrived:
// the moment a pin hands a sample (or the decoder a picture) downstream, give or take one pipe
// hop. Start points the C runtime's standard output at a pipe, unbuffered, that a
// reader thread of its own drains; Stop points standard output back at where it went before,
// which closes the pipe, and joins the reader. Other lines are swallowed.
//
// Threads: the owner's thread calls Start, Stop and DeliveredAt; the reader thread, started by
// Start and joined by Stop, alone writes the stamps until then.
class FrameLineTap {
 public:
  using Clock = std::chrono::steady_clock;

  // Stamps are kept for streams 0 to streams - 1 and frames 1 to frames.
  FrameLineTap(int streams, int frames);
  ~FrameLineTap() { Stop(); }
  FrameLineTap(const FrameLineTap&) = delete;
  FrameLineTap& operator=(const FrameLineTap&) = delete;

  bool Start();
  void Stop();

  // After Stop: when frame f (1-based) of a stream was handed on, at index f - 1; a default
  // time point for a frame that never was.
  const std::vector<std::vector<Clock::time_point>>& DeliveredAt() const { return deliveredAt; }
  // After Stop: when the decoder handed on picture p (1-based, counted per stream) at p - 1.
  const std::vector<std::vector<Clock::time_point>>& PicturesAt() const { return picturesAt; }
  // After Start: the Windows id of the reader thread.
  DWORD ReaderThreadId() const { return readerThread.load(std::memory_order_relaxed); }

 private:
  void ReadLines();
  void TakeLine(const char* line, Clock::time_point arrived);

  std::vector<std::vector<Clock::time_point>> deliveredAt;
  std::vector<std::vector<Clock::time_point>> picturesAt;
  UniqueHandle readEnd;
  int savedStdout = -1;  // a duplicate of the descriptor standard output had before Start
  std::thread reader;
  // Written by the reader thread as it begins, read by the owner for a trace's roles; a figure
  // of its own, so relaxed. Start waits until it is there.
  std::atomic<DWORD> readerThread{0};
};
