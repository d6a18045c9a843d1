/*
 * Answers each accepted connection from one loaded capture. The listener calls Serve with the
 * connection, Serve reads the request, and then either sends the captured query reply itself or
 * hands over to ReplayStart, which sends the recorded receives in order. The connection threads
 * share the capture and the speed, which are const after construction. The stop signal is passed
 * into every wait and send, so a replay can end midway.
 */
#include "tools/stream_server/CaptureReplay.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "tools/stream_server/ServerRequest.h"

namespace {

void PrintLine(int number, const char* what, size_t count, size_t bytes) {
  std::printf("connection %d: %s, %zu receives, %zu bytes\n", number, what, count, bytes);
  // Output to a pipe or file is usually block-buffered, so without the flush a reader would see
  // the line late.
  std::fflush(stdout);
}

size_t ReceivedBytes(const std::vector<Capture::Receive>& received) {
  size_t bytes = 0;
  for (const Capture::Receive& receive : received) bytes += receive.bytes.size();
  return bytes;
}

}  // namespace

CaptureReplay::CaptureReplay(Capture capture, double speed)
    : capture(std::move(capture)), speed(speed) {}

bool CaptureReplay::Start(uint16_t port) {
  return listener.Start(port, [this](ServerSocket connection, int number, const StopSignal& stop) {
    Serve(connection, number, stop);
  });
}

void CaptureReplay::Serve(ServerSocket& connection, int number, const StopSignal& stop) {
  std::vector<uint8_t> request;
  if (!ReceiveRequest(connection, number, stop, &request)) return;
  if (!IsQueryRequest(request)) return ReplayStart(connection, number, request, stop);
  PrintLine(number, "query, the captured reply", 1, capture.queryReply.size());
  connection.SendAll(capture.queryReply.data(), capture.queryReply.size(), stop);
}

void CaptureReplay::ReplayStart(ServerSocket& connection, int number,
                                const std::vector<uint8_t>& request, const StopSignal& stop) {
  using Clock = std::chrono::steady_clock;
  // The bytes are the captured ones whatever was asked: say so when the request differs.
  const char* what = request == capture.startRequest
                         ? "start, replaying"
                         : "start (not the captured request), replaying";
  PrintLine(number, what, capture.received.size(), ReceivedBytes(capture.received));
  const Clock::time_point begin = Clock::now();
  for (const Capture::Receive& receive : capture.received) {
    if (speed > 0) {
      // Due times count from the start of the replay, not from the previous send, so small delays
      // do not add up. At speed 2, a receive captured at 500000 microseconds is due 250 ms after
      // begin.
      const auto due = begin + std::chrono::microseconds(static_cast<int64_t>(
                                   static_cast<double>(receive.microseconds) / speed));
      // The cast drops fractions of a millisecond; a receive that is already late gives zero or
      // less and goes out at once.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
      if (wait.count() > 0 && !stop.WaitFor(static_cast<int>(wait.count()))) return;
    }
    if (connection.SendAll(receive.bytes.data(), receive.bytes.size(), stop) !=
        ServerSocket::Outcome::Done) {
      return;
    }
  }
  if (capture.serverClosed) return;
  connection.DrainUntilPeerCloses(stop);
}
