#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/stream_server/AviClip.h"
#include "tools/stream_server/LoopbackListener.h"
#include "tools/stream_server/WireBuilder.h"

// What the command-line stream server offers and which faults it injects.
struct SyntheticStreamOptions {
  uint16_t port = 5500;
  int streamCount = 2;  // streams 0 .. streamCount - 1, at most 8
  int framesPerSecond = 25;
  int skipEvery = 0;     // > 0: every n-th frame number is never sent
  int garbageEvery = 0;  // > 0: bytes that are no packet follow every n-th frame
  int silentAfter = 0;   // > 0: nothing more after frame n; the connection stays open
  int closeAfter = 0;    // > 0: the server closes the connection after frame n
  // Set: every stream plays this clip in a loop at the clip's rate instead of painted frames.
  std::shared_ptr<const AviClip> clip;
};

// The command-line stream server: offers RGB24 320x240 video streams, or streams of a clip's
// format, and sends every start connection the streams its request chose, one painted or clip
// frame per stream and tick, frame numbers counting from 1. Owned by the program's main; each
// connection is served on a listener thread of its own and prints one line.
class SyntheticStreamServer {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

  explicit SyntheticStreamServer(const SyntheticStreamOptions& options);
  SyntheticStreamServer(const SyntheticStreamServer&) = delete;
  SyntheticStreamServer& operator=(const SyntheticStreamServer&) = delete;

  // Starts listening on 127.0.0.1; false when the port cannot be had.
  bool Start();
  uint16_t Port() const { return listener.Port(); }
  void Stop() { listener.Stop(); }

 private:
  void Serve(ServerSocket& connection, int number, const StopSignal& stop);
  void AnswerQuery(ServerSocket& connection, int number, const StopSignal& stop);
  void AnswerStart(ServerSocket& connection, int number, const std::vector<uint8_t>& request,
                   const StopSignal& stop);
  void SendFrames(ServerSocket& connection, const std::vector<StreamRecord>& chosen,
                  const StopSignal& stop);
  std::chrono::microseconds FramePeriod() const;

  const SyntheticStreamOptions options;
  const std::vector<StreamRecord> offered;
  // Last member: its threads use the ones above, so it stops before they are destroyed.
  LoopbackListener listener;
};
