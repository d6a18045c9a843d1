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
  // Each entry: the server goes away `downAfterMs` after it started or came back, and comes
  // back `downForMs` later on the same port (run by the program's main, with Stop and ComeBack).
  struct Outage {
    int downAfterMs;
    int downForMs;
  };
  std::vector<Outage> outages;
  // Set: after an outage stream 0 comes back at half the picture size, and the last stream (of
  // two or more) does not come back at all. Painted frames only.
  bool backChanged = false;
  // Set: every stream plays this clip in a loop at the clip's rate instead of painted frames.
  std::shared_ptr<const AviClip> clip;
  // Audio streams offered after the video ones (numbers streamCount on; together at most 8): a
  // tone of the stream's own in `audioCoding`, one packet of a frame period's sound per tick.
  int audioStreams = 0;
  AudioCoding audioCoding = AudioCoding::Pcm;
  // Set, with a clip: the audio streams play the clip's sound instead of a tone, a frame
  // period of it per packet, in a loop.
  bool audioFromClip = false;
  // Set: the audio streams play these AAC frames instead, one raw frame per packet in a loop,
  // offered as raw AAC (format tag 0x00FF) with the AudioSpecificConfig after the WAVEFORMATEX.
  struct AacSound {
    uint32_t samplesPerSecond;
    uint32_t channels;
    std::vector<uint8_t> audioSpecificConfig;
    std::vector<std::vector<uint8_t>> frames;
  };
  std::shared_ptr<const AacSound> aac;
};

// The command-line stream server: offers RGB24 320x240 video streams, or streams of a clip's
// format, and audio streams beside them when asked, and sends every start connection the streams
// its request chose, one painted or clip frame per stream and tick, frame numbers counting from 1.
// Owned by the program's main (or a test); each connection is served on a listener thread of its
// own and prints one line. Stop and ComeBack run on the owner's thread.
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
  // Ends every connection and stops listening, as a server that goes away.
  void Stop() { listener.Stop(); }
  // After Stop: listens on the same port again, with the changed streams when the options ask
  // for them. False when the port cannot be had.
  bool ComeBack();
  // What it offers now.
  const std::vector<StreamRecord>& Offered() const { return offered; }

 private:
  void Serve(ServerSocket& connection, int number, const StopSignal& stop);
  void AnswerQuery(ServerSocket& connection, int number, const StopSignal& stop);
  void AnswerStart(ServerSocket& connection, int number, const std::vector<uint8_t>& request,
                   const StopSignal& stop);
  void SendFrames(ServerSocket& connection, const std::vector<StreamRecord>& chosen,
                  const StopSignal& stop);
  std::chrono::microseconds FramePeriod() const;
  // What makes a chosen stream's packets on a connection: its painter, or its tone.
  struct StreamSender;

  bool Listen(uint16_t port);
  // The picture size of a painted stream, as offered now.
  int Width(int8_t streamNumber) const;
  int Height(int8_t streamNumber) const;

  const SyntheticStreamOptions options;
  bool changed = false;  // after ComeBack with backChanged; owner's thread, while stopped
  // Replaced only while stopped, so the connection threads read it without a lock.
  std::vector<StreamRecord> offered;
  // Last member: its threads use the ones above, so it stops before they are destroyed.
  LoopbackListener listener;
};
