#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/stream_server/ServerScript.h"
#include "tools/stream_server/WireBuilder.h"

// Small helpers shared by the tests of the exports: stream records and server scripts, the
// captured standard output split into lines, and what the process holds.

constexpr int kFramesPerSecond = 25;

// RGB24 video records of the given stream numbers.
std::vector<StreamRecord> VideoRecords(const std::vector<int8_t>& numbers, int width, int height);

// The query reply listing `records`.
ServerScript QueryScript(const std::vector<StreamRecord>& records);

// The start reply listing `records`, then `frames` rounds of one painted frame per record,
// frame numbers from 1, `pauseMs` apart; closes the connection at the end when `close` is set,
// otherwise goes silent and leaves it open.
ServerScript StartScript(const std::vector<StreamRecord>& records, int width, int height,
                         int frames, int pauseMs, bool close);
// Appends `frames` rounds of one painted frame per record to `script`, frame numbers from
// `first`, `pauseMs` apart.
ServerScript& AppendFrames(ServerScript* script, const std::vector<StreamRecord>& records,
                           int width, int height, int32_t first, int frames, int pauseMs);

// The scripts of a server back from an outage reconfigured, as a camera server can be: the
// first of `records` as it was, the second (a stream of `width` x `height`) at half that size,
// the others gone; its start reply is followed by `frames` rounds of the two streams' frames,
// `pauseMs` apart.
struct ChangedComeback {
  ServerScript query;
  ServerScript start;
};
ChangedComeback ComebackChanged(const std::vector<StreamRecord>& records, int width, int height,
                                int frames, int pauseMs);

// The frame the server scripts above send for a stream.
std::vector<uint8_t> PaintedFrame(int width, int height, int streamNumber, int32_t frameNumber);

// Text split at line ends; a last piece without a line end is a line too.
std::vector<std::string> Lines(const std::string& text);
// The lines of the pins and the receive thread, which come at any time during a playback.
bool IsStreamingLine(const std::string& line);
std::vector<std::string> WithoutStreamingLines(const std::vector<std::string>& lines);

// What the process holds: its threads, its handles by object kind ("Event", "Thread", "Key",
// "File", ...) and its private committed memory.
struct ProcessCounters {
  int threads;
  std::map<std::string, int> handles;
  SIZE_T privateBytes;
};
ProcessCounters CountProcess();
// Threads of this process whose start address lies in the image of `module`.
int ThreadsStartedIn(HMODULE module);

// How many times this thread has entered COM and not left it yet, found by leaving it until a
// CoInitialize answers S_OK; then entered again as often. -1 when COM refuses the question (the
// thread is in the multithreaded apartment).
int ComDepth();

// This process's top-level windows, hidden ones included, sorted by handle.
std::vector<HWND> ProcessTopLevelWindows();
