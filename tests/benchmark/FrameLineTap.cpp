/*
 * Diverts the process's standard output into a pipe and turns matching lines into arrival times.
 * Start swaps the descriptor and launches the reader thread; ReadLines cuts the bytes into lines,
 * TakeLine parses each, and Stamp files the time by stream and number. The tables have no lock, so
 * they may be read only after Stop has joined the reader.
 */
#include "tests/benchmark/FrameLineTap.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kPipeBytes = 1 << 16;

}  // namespace

// picturesAt copies the empty table of deliveredAt, so deliveredAt must stay declared first.
FrameLineTap::FrameLineTap(int streams, int frames)
    : deliveredAt(streams, std::vector<Clock::time_point>(frames)), picturesAt(deliveredAt) {}

bool FrameLineTap::Start() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, kPipeBytes)) return false;
  readEnd.Reset(read);
  const int writeDescriptor = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_BINARY);
  if (writeDescriptor == -1) {
    // The descriptor would have owned the handle; without one it must be closed here.
    CloseHandle(write);
    return false;
  }
  std::fflush(stdout);
  savedStdout = _dup(_fileno(stdout));
  _dup2(writeDescriptor, _fileno(stdout));
  // Standard output now holds the only write end, which Stop relies on to end the pipe.
  _close(writeDescriptor);
  // One write per printf, so that each line arrives when it is printed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  reader = std::thread([this] { ReadLines(); });
  while (readerThread.load(std::memory_order_relaxed) == 0) Sleep(1);
  return true;
}

// Giving standard output its old descriptor back closes the pipe's last write end, so the
// reader sees the pipe end once it has read everything.
void FrameLineTap::Stop() {
  if (savedStdout == -1) return;
  std::fflush(stdout);
  _dup2(savedStdout, _fileno(stdout));
  _close(savedStdout);
  savedStdout = -1;
  // The reader still uses readEnd, so it is joined before the handle is closed.
  if (reader.joinable()) reader.join();
  readEnd.Reset();
}

void FrameLineTap::ReadLines() {
  readerThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    // Lines completed by the same read share this time.
    const Clock::time_point arrived = Clock::now();
    pending.append(buffer, got);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      pending[end] = '\0';
      TakeLine(pending.c_str() + start, arrived);
    }
    // Keeps an unfinished line, such as "framenum=1", until a later read brings its end.
    pending.erase(0, start);
  }
}

namespace {

// Stamps entry `number` (1-based) of `stream` when both are in range.
void Stamp(std::vector<std::vector<FrameLineTap::Clock::time_point>>& table, long long number,
           int stream, FrameLineTap::Clock::time_point arrived) {
  if (stream < 0 || stream >= static_cast<int>(table.size())) return;
  std::vector<FrameLineTap::Clock::time_point>& entries = table[stream];
  if (number < 1 || number > static_cast<long long>(entries.size())) return;
  entries[number - 1] = arrived;
}

}  // namespace

void FrameLineTap::TakeLine(const char* line, Clock::time_point arrived) {
  int frame = 0;
  int stream = 0;
  unsigned long long picture = 0;
  // "framenum=7,get video 1" stamps deliveredAt[1][6].
  if (std::sscanf(line, "framenum=%d,get video %d", &frame, &stream) == 2) {
    Stamp(deliveredAt, frame, stream, arrived);
  } else if (std::sscanf(line, "h264 picture %llu,video %d", &picture, &stream) == 2) {
    Stamp(picturesAt, static_cast<long long>(picture), stream, arrived);
  }
}
