/*
 * Turns a parsed clip into what a server sends: a record that describes the format, and one packet
 * per frame. ClipVideoRecord does not report an unsupported bit depth and ClipPacket does not
 * check the payload size, so a clip should pass ClipServingProblem before either is used.
 * AppendClipFrames builds its packets at once and moves them into the script, reading the clips
 * only during the call.
 */
#include "tools/stream_server/ClipStreaming.h"

#include "net/PacketReceiver.h"

namespace {

constexpr uint32_t kUncompressedRgb = 0;  // BI_RGB
// Motion JPEG: every frame stands alone.
constexpr uint32_t kMotionJpeg = 'M' | 'J' << 8 | 'P' << 16 | static_cast<uint32_t>('G') << 24;

bool IsUncompressed(const AviClip& clip) { return clip.Compression() == kUncompressedRgb; }

// The average bits per second of the clip's frames.
uint32_t ClipBitRate(const AviClip& clip) {
  uint64_t bytes = 0;
  for (const std::vector<uint8_t>& frame : clip.Frames()) bytes += frame.size();
  // Multiplying before the one division keeps the precision: 10 frames of 50000 bytes in total at
  // 25/1 give 50000 * 8 * 25 / 10 = 1000000 bits per second. Parse refuses a zero scale and a clip
  // without frames, so the divisor is not zero for a parsed clip.
  const uint64_t bits = bytes * 8 * clip.RateNumerator() /
                        (static_cast<uint64_t>(clip.RateDenominator()) * clip.Frames().size());
  return bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits);
}

}  // namespace

std::string ClipServingProblem(const AviClip& clip) {
  WireGuid subtype;
  if (IsUncompressed(clip) && !RgbSubtype(clip.BitCount(), &subtype)) {
    return "uncompressed video of " + std::to_string(clip.BitCount()) +
           " bits per pixel is not supported";
  }
  const std::vector<std::vector<uint8_t>>& frames = clip.Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].size() > static_cast<size_t>(kMaxPayloadLength)) {
      return "frame " + std::to_string(i + 1) + " has " + std::to_string(frames[i].size()) +
             " bytes, over the " + std::to_string(kMaxPayloadLength) + "-byte payload limit";
    }
  }
  return "";
}

StreamRecord ClipVideoRecord(int8_t streamNumber, const AviClip& clip) {
  WireGuid subtype = FourccSubtype(clip.Compression());
  if (IsUncompressed(clip)) RgbSubtype(clip.BitCount(), &subtype);
  // Any codec other than Motion JPEG is taken to need earlier frames.
  const bool temporal = !IsUncompressed(clip) && clip.Compression() != kMotionJpeg;
  std::vector<uint8_t> format =
      VideoInfoAround(clip.BitmapInfo(), ClipBitRate(clip), clip.FrameDuration());
  // The format's size has to be read here, before the return below moves the format away.
  const MediaTypeImage type =
      VideoInfoImage(subtype, false, temporal, static_cast<uint32_t>(clip.LargestFrame()),
                     static_cast<uint32_t>(format.size()));
  return StreamRecord{streamNumber, type, std::move(format)};
}

std::vector<uint8_t> ClipPacket(const AviClip& clip, int32_t frameNumber, int8_t streamNumber) {
  const std::vector<uint8_t>& payload = clip.FrameFor(frameNumber);
  if (payload.empty()) return {};
  return BuildPacket(frameNumber, PacketStreamNumber(streamNumber), payload);
}

ServerScript& AppendClipFrames(ServerScript* script, const std::vector<ClipStream>& streams,
                               int32_t first, int rounds, int pauseMs) {
  // Each clip loops by its own length: in frame 11, a 10-frame clip is back at its first frame
  // while a 15-frame clip shows its eleventh.
  for (int32_t frame = first; frame < first + rounds; ++frame) {
    for (const ClipStream& stream : streams) {
      std::vector<uint8_t> packet = ClipPacket(*stream.clip, frame, stream.streamNumber);
      if (!packet.empty()) script->Send(std::move(packet));
    }
    // The pause is added even when no stream had a packet, so a left-out frame still takes its
    // time.
    script->Pause(pauseMs);
  }
  return *script;
}
