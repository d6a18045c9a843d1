#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tools/stream_server/LoopbackListener.h"

// The latency benchmark's stream server, in the benchmark's own process so that its send times
// and the delivery times share one clock. It offers `streams` RGB24 320x240 streams (numbers
// firstStream to firstStream + streams - 1, so that the servers of several playbacks in one
// process number their streams apart), answers a start request with all of them, and once Go has
// been called sends one frame of every stream per tick at `framesPerSecond` for `seconds`, then
// closes the connection. Given the access units of an H.264 clip, the streams are H.264 320x240
// instead, each sending the clip's frames in turn, from its first again after its last. A client
// that falls behind delays the sends (TCP pushes back); the schedule then goes on from the late
// send without a burst, so fewer frames are sent than meant.
//
// Threads: the owner's thread calls everything public; the listener's connection threads answer
// the requests, and the start connection's thread sends and stamps the frames. What that thread
// records is handed over under `guard` when it is done.
class PacedStreamServer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  static constexpr int kPayloadLength = kWidth * kHeight * 3;

  using Clip = std::vector<std::vector<uint8_t>>;

  // An empty clip: RGB24 streams.
  PacedStreamServer(int streams, int framesPerSecond, int seconds, Clip clip = {},
                    int firstStream = 0);
  PacedStreamServer(const PacedStreamServer&) = delete;
  PacedStreamServer& operator=(const PacedStreamServer&) = delete;

  // Starts listening on 127.0.0.1; false when no port can be had.
  bool Start();
  uint16_t Port() const { return listener.Port(); }

  // Lets the start connection begin its schedule (at once if it is already waiting).
  void Go();
  // Waits until the start connection has sent its last frame; false after `limit`.
  bool WaitUntilSent(std::chrono::milliseconds limit);

  int FramesMeant() const { return framesMeant; }
  // Once sent: when the last byte of frame f (1-based) of the stream firstStream + s was
  // handed to the socket, at [s][f - 1]; a default time point for a frame that was never sent.
  const std::vector<std::vector<Clock::time_point>>& SentAt() const { return sentAt; }
  // Once sent: the longest time a send finished after its tick.
  Clock::duration MaxLag() const { return maxLag; }

 private:
  void Serve(ServerSocket& connection, const StopSignal& stop);
  void SendFrames(ServerSocket& connection, const StopSignal& stop);
  bool WaitForGo(const StopSignal& stop);

  const int streams;
  const int framesPerSecond;
  const int framesMeant;
  const Clip clip;
  const int firstStream;

  std::mutex guard;
  std::condition_variable changed;
  bool go = false;    // guarded by `guard`
  bool sent = false;  // guarded by `guard`; once true the fields below are the owner's
  std::vector<std::vector<Clock::time_point>> sentAt;
  Clock::duration maxLag{};

  // Last member: its threads use the ones above, so it stops before they are destroyed.
  LoopbackListener listener;
};
