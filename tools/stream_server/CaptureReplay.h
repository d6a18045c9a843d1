#pragma once

#include <cstdint>
#include <vector>

#include "tools/capture/Capture.h"
#include "tools/stream_server/LoopbackListener.h"

// telvoro-stream-server --replay: answers clients from a capture that telvoro-probe --capture
// wrote. A query gets the captured query reply; a start request gets the captured bytes of the
// start connection, each receive's bytes sent at its captured time (scaled by the speed), and
// then the connection is closed when the server had closed it, else left open until the client
// closes it. So a client gets the same bytes as the probe did, in the same order and at about
// the same pace. Owned by the program's main (or a test); each connection is served on a
// listener thread of its own, which prints one line.
class CaptureReplay {
 public:
  // `speed`: 1 keeps the captured timing, 2 sends twice as fast, 0 sends without pauses.
  CaptureReplay(Capture capture, double speed);
  CaptureReplay(const CaptureReplay&) = delete;
  CaptureReplay& operator=(const CaptureReplay&) = delete;

  // Listens on 127.0.0.1:port (0: the system picks); false when the port cannot be had.
  bool Start(uint16_t port);
  uint16_t Port() const { return listener.Port(); }
  void Stop() { listener.Stop(); }

 private:
  void Serve(ServerSocket& connection, int number, const StopSignal& stop);
  void ReplayStart(ServerSocket& connection, int number, const std::vector<uint8_t>& request,
                   const StopSignal& stop);

  const Capture capture;
  const double speed;
  // Last member: its threads use the ones above, so it stops before they are destroyed.
  LoopbackListener listener;
};
