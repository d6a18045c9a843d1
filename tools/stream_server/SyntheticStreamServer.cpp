/*
 * Offers video and audio streams and sends their frames at a steady pace, painted, made as tones
 * or taken from a clip or AAC frames. Listen builds the offered records and then starts the
 * listener, whose connection threads each run Serve: a query gets the records, a start request
 * gets the chosen ones and then packets from SendFrames. Those threads read the options, the
 * offered records and the changed flag without a lock, so these may be altered only while the
 * listener is stopped.
 */
#include "tools/stream_server/SyntheticStreamServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/StreamProtocol.h"
#include "tools/stream_server/ClipStreaming.h"
#include "tools/stream_server/FramePainter.h"
#include "tools/stream_server/ServerRequest.h"
#include "tools/stream_server/TonePainter.h"

namespace {

constexpr int kGarbageBytes = 100;

// A changed server leaves out its last stream, when it has more than one.
int OfferedCount(const SyntheticStreamOptions& options, bool changed) {
  return changed && options.streamCount > 1 ? options.streamCount - 1 : options.streamCount;
}

// Reads "adudp:@<count>", its zero and the eight stream numbers; false for any other request.
bool ParseStartRequest(const std::vector<uint8_t>& request, int32_t selection[kMaxStreams],
                       int32_t* count) {
  const char* text = reinterpret_cast<const char*>(request.data());
  const size_t prefixLength = sizeof(kStartRequestPrefix) - 1;
  if (std::strncmp(text, kStartRequestPrefix, prefixLength) != 0) return false;
  // Looking in the first 32 bytes only keeps the numbers inside the request: they start at offset
  // 32 at the latest and take 8 * 4 = 32 bytes, so reading ends within the first 64 of its 512
  // bytes.
  const void* end = std::memchr(text, 0, 32);
  if (end == nullptr) return false;
  char* parsedEnd = nullptr;
  const long parsed = std::strtol(text + prefixLength, &parsedEnd, 10);
  // The digits must run right up to the zero, so a count of 2x is refused.
  if (parsedEnd != end || parsed < 0 || parsed > kMaxStreams) return false;
  const uint8_t* numbers = static_cast<const uint8_t*>(end) + 1;
  for (int i = 0; i < kMaxStreams; ++i) {
    selection[i] = static_cast<int32_t>(ReadLe32(numbers + 4 * i));
  }
  *count = static_cast<int32_t>(parsed);
  return true;
}

std::string StreamList(const std::vector<StreamRecord>& records) {
  std::string list;
  for (const StreamRecord& record : records) list += " " + std::to_string(record.streamNumber);
  return list.empty() ? " none" : list;
}

}  // namespace

// One chosen stream of one connection. Both painters are built for each stream, but audio decides
// which may be used, and neither is when the payload comes from a clip or AAC frames. SendFrames
// holds these locally, so connections do not share them.
struct SyntheticStreamServer::StreamSender {
  int8_t number;
  bool audio;  // the streams after the video ones
  FramePainter painter;
  TonePainter tone;
};

SyntheticStreamServer::SyntheticStreamServer(const SyntheticStreamOptions& options)
    : options(options) {}

bool SyntheticStreamServer::Start() { return Listen(options.port); }

// Stops first, so that no connection thread is reading the state changed here. The port comes from
// the listener and not from options.port, which may be 0 and would then let the system pick
// another.
bool SyntheticStreamServer::ComeBack() {
  listener.Stop();
  changed = options.backChanged;
  return Listen(listener.Port());
}

bool SyntheticStreamServer::Listen(uint16_t port) {
  offered.clear();
  for (int i = 0; i < OfferedCount(options, changed); ++i) {
    const auto number = static_cast<int8_t>(i);
    offered.push_back(options.clip ? ClipVideoRecord(number, *options.clip)
                                   : Rgb24VideoRecord(number, Width(number), Height(number),
                                                      options.framesPerSecond));
  }
  for (int i = 0; i < options.audioStreams; ++i) {
    // Counts on from streamCount even when a changed server offers one video stream fewer, so
    // audio keeps its numbers and SendFrames can tell it by number >= streamCount. With 2 video
    // streams and 1 audio stream, a changed server offers 0 and 2.
    const auto number = static_cast<int8_t>(options.streamCount + i);
    if (options.aac) {
      offered.push_back(AacAudioRecord(number, options.aac->samplesPerSecond, options.aac->channels,
                                       options.aac->audioSpecificConfig));
    } else {
      offered.push_back(options.audioFromClip ? ClipAudioRecord(number, *options.clip)
                                              : AudioRecord(number, options.audioCoding));
    }
  }
  return listener.Start(port, [this](ServerSocket connection, int number, const StopSignal& stop) {
    Serve(connection, number, stop);
  });
}

// The record in Listen and the painter in SendFrames both take their size from here and from
// Height, so the picture matches what was offered.
int SyntheticStreamServer::Width(int8_t streamNumber) const {
  return changed && streamNumber == 0 ? kWidth / 2 : kWidth;
}

int SyntheticStreamServer::Height(int8_t streamNumber) const {
  return changed && streamNumber == 0 ? kHeight / 2 : kHeight;
}

// Returning from here ends the connection: the socket belongs to the handler in Listen and closes
// with it.
void SyntheticStreamServer::Serve(ServerSocket& connection, int number, const StopSignal& stop) {
  std::vector<uint8_t> request;
  if (!ReceiveRequest(connection, number, stop, &request)) return;
  if (IsQueryRequest(request)) return AnswerQuery(connection, number, stop);
  AnswerStart(connection, number, request, stop);
}

void SyntheticStreamServer::AnswerQuery(ServerSocket& connection, int number,
                                        const StopSignal& stop) {
  std::printf("connection %d: query, %d streams offered\n", number,
              static_cast<int>(offered.size()));
  std::fflush(stdout);
  const std::vector<uint8_t> reply = BuildStreamReply(offered);
  connection.SendAll(reply.data(), reply.size(), stop);
}

void SyntheticStreamServer::AnswerStart(ServerSocket& connection, int number,
                                        const std::vector<uint8_t>& request,
                                        const StopSignal& stop) {
  int32_t selection[kMaxStreams];
  int32_t count = 0;
  if (!ParseStartRequest(request, selection, &count)) {
    std::printf("connection %d: unknown request\n", number);
    std::fflush(stdout);
    return;
  }
  std::vector<StreamRecord> chosen;
  // Keeps the order of the offered records, and a requested number that is not offered is passed
  // over.
  for (const StreamRecord& record : offered) {
    if (IsSelected(selection, count, record.streamNumber)) chosen.push_back(record);
  }
  std::printf("connection %d: start, streams%s\n", number, StreamList(chosen).c_str());
  std::fflush(stdout);
  const std::vector<uint8_t> reply = BuildStreamReply(chosen);
  if (connection.SendAll(reply.data(), reply.size(), stop) != ServerSocket::Outcome::Done) return;
  SendFrames(connection, chosen, stop);
}

void SyntheticStreamServer::SendFrames(ServerSocket& connection,
                                       const std::vector<StreamRecord>& chosen,
                                       const StopSignal& stop) {
  using Clock = std::chrono::steady_clock;
  const auto period = FramePeriod();
  // Whole packets per second for the tone: 30 frames per second make a period of 33333 us, and
  // 1000000 / 33333 gives 30 again.
  const int packetsPerSecond = static_cast<int>(std::chrono::seconds(1) / period);
  std::vector<StreamSender> senders;
  for (const StreamRecord& record : chosen) {
    const int8_t number = record.streamNumber;
    senders.push_back(StreamSender{number, number >= options.streamCount,
                                   FramePainter(Width(number), Height(number), number),
                                   TonePainter(options.audioCoding, number, packetsPerSecond)});
  }
  const std::vector<uint8_t> garbage(kGarbageBytes, 0x5A);
  std::vector<uint8_t> payload;
  std::vector<uint8_t> packet;
  auto nextFrame = Clock::now();
  for (int32_t frame = 1;; ++frame) {
    // Only the packets are left out; the frame still takes its time, and the garbage, close and
    // silence checks below still apply to it.
    const bool skipped = options.skipEvery > 0 && frame % options.skipEvery == 0;
    for (size_t i = 0; i < senders.size() && !skipped; ++i) {
      StreamSender& sender = senders[i];
      if (sender.audio && options.aac) {
        // Played in a loop: with 3 frames, frame number 4 sends the first again.
        const auto& frames = options.aac->frames;
        packet = frames.empty()
                     ? std::vector<uint8_t>()
                     : BuildPacket(frame, PacketStreamNumber(sender.number),
                                   frames[static_cast<size_t>(frame - 1) % frames.size()]);
      } else if (sender.audio && options.audioFromClip) {
        packet = ClipSoundPacket(*options.clip, frame, sender.number);
      } else if (sender.audio) {
        sender.tone.Paint(&payload);
        packet = BuildPacket(frame, PacketStreamNumber(sender.number), payload);
      } else if (options.clip) {
        packet = ClipPacket(*options.clip, frame, sender.number);
      } else {
        sender.painter.Paint(frame, &payload);
        packet = BuildPacket(frame, PacketStreamNumber(sender.number), payload);
      }
      if (!packet.empty() &&
          connection.SendAll(packet.data(), packet.size(), stop) != ServerSocket::Outcome::Done) {
        return;
      }
    }
    if (options.garbageEvery > 0 && frame % options.garbageEvery == 0 &&
        connection.SendAll(garbage.data(), garbage.size(), stop) != ServerSocket::Outcome::Done) {
      return;
    }
    // Tested before the silence, so closing wins when both are set to the same frame.
    if (options.closeAfter > 0 && frame >= options.closeAfter) return;
    if (options.silentAfter > 0 && frame >= options.silentAfter) {
      connection.DrainUntilPeerCloses(stop);
      return;
    }
    // A client that fell behind gets the next frame at once, not a burst of missed ones.
    nextFrame = std::max(nextFrame + period, Clock::now());
    // Rounds down to whole milliseconds, so a period of 33.333 ms waits 33 ms at most. The loss
    // does not add up, as nextFrame moves on by the full period and the next wait is measured
    // against it.
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextFrame - Clock::now());
    if (!stop.WaitFor(static_cast<int>(wait.count()))) return;
  }
}

// The integer divisions drop less than a microsecond per frame: a clip duration of 333666 becomes
// 33366.
std::chrono::microseconds SyntheticStreamServer::FramePeriod() const {
  if (!options.clip) return std::chrono::microseconds(1000000 / options.framesPerSecond);
  // The clip's frame time is in units of 100 ns.
  return std::chrono::microseconds(options.clip->FrameDuration() / 10);
}
