/*
 * Turns an AVI clip's frames and sound into the stream records that offer them and the packets
 * that carry them. No state is kept between calls: the frame number alone picks what a packet
 * holds, so playing can begin at any frame. A caller should have ClipServingProblem, and
 * ClipSoundProblem for the sound, return empty before it builds records, because the record
 * functions do not repeat those checks.
 */
#include "tools/stream_server/ClipStreaming.h"

#include <algorithm>
#include <cstddef>

#include "net/PacketReceiver.h"
#include "net/WireFormat.h"

namespace {

constexpr uint32_t kUncompressedRgb = 0;  // BI_RGB
// Motion JPEG: every frame stands alone.
constexpr uint32_t kMotionJpeg = 'M' | 'J' << 8 | 'P' << 16 | static_cast<uint32_t>('G') << 24;

bool IsUncompressed(const AviClip& clip) { return clip.Compression() == kUncompressedRgb; }

// The average bits per second of the clip's frames.
uint32_t ClipBitRate(const AviClip& clip) {
  // Sums in 64 bits, so only the final result needs the cap. Frames without bytes still count in
  // the divisor. For example, 10 frames of 50000 bytes in all at 25/1 give 50000 * 8 * 25 / 10 =
  // 1000000 bits per second.
  uint64_t bytes = 0;
  for (const std::vector<uint8_t>& frame : clip.Frames()) bytes += frame.size();
  const uint64_t bits = bytes * 8 * clip.RateNumerator() /
                        (static_cast<uint64_t>(clip.RateDenominator()) * clip.Frames().size());
  return bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits);
}

uint16_t FormatTag(const AviClip& clip) { return ReadLe16(clip.WaveFormat().data()); }
uint16_t BlockAlign(const AviClip& clip) { return ReadLe16(clip.WaveFormat().data() + 12); }
uint32_t BytesPerSecond(const AviClip& clip) { return ReadLe32(clip.WaveFormat().data() + 8); }

// The bytes of sound per frame period, in whole blocks, at least one block.
size_t SoundPerFrame(const AviClip& clip) {
  // Multiplies before dividing, so the fraction of a rate like 30000/1001 is not lost early:
  // 176400 bytes per second give 5885 bytes, which blocks of 4 cut to 1471 blocks, 5884 bytes.
  const uint64_t bytes =
      uint64_t{BytesPerSecond(clip)} * clip.RateDenominator() / clip.RateNumerator();
  const size_t blocks = static_cast<size_t>(bytes / BlockAlign(clip));
  return (blocks > 0 ? blocks : 1) * BlockAlign(clip);
}

}  // namespace

std::string ClipSoundProblem(const AviClip& clip) {
  if (clip.WaveFormat().empty()) return "no audio stream";
  // WAVE_FORMAT_PCM, WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW.
  const uint16_t tag = FormatTag(clip);
  if (tag != 1 && tag != 6 && tag != 7) {
    return "audio in format " + std::to_string(tag) + " is not PCM or G.711";
  }
  // Must come before SoundPerFrame, which divides by the block size.
  if (BlockAlign(clip) == 0 || BytesPerSecond(clip) == 0) return "the audio format is empty";
  if (clip.Sound().empty()) return "the audio stream has no sound";
  if (SoundPerFrame(clip) > static_cast<size_t>(kMaxPayloadLength)) {
    return "a frame's sound is over the payload limit";
  }
  return "";
}

StreamRecord ClipAudioRecord(int8_t streamNumber, const AviClip& clip) {
  return WaveFormatRecord(streamNumber, clip.WaveFormat());
}

std::vector<uint8_t> ClipSoundPacket(const AviClip& clip, int32_t frameNumber,
                                     int8_t streamNumber) {
  const std::vector<uint8_t>& sound = clip.Sound();
  // A clip's sound comes with its format; one that ClipSoundProblem refuses sends nothing.
  if (sound.empty() || BlockAlign(clip) == 0 || BytesPerSecond(clip) == 0) return {};
  const size_t piece = SoundPerFrame(clip);
  const int64_t pieces = static_cast<int64_t>((sound.size() + piece - 1) / piece);
  // Wraps into 0 to pieces - 1, for frame numbers below 1 too. With 1000 bytes of sound and pieces
  // of 320 there are 4 pieces: frame 4 sends bytes 960 to 999, and frame 5 starts over at 0.
  const auto at = static_cast<size_t>(((frameNumber - 1) % pieces + pieces) % pieces) * piece;
  const std::vector<uint8_t> payload(
      sound.begin() + static_cast<std::ptrdiff_t>(at),
      sound.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, sound.size())));
  return BuildPacket(frameNumber, PacketStreamNumber(streamNumber), payload);
}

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
  // The result is not looked at, so ClipServingProblem must have accepted the bit count before.
  if (IsUncompressed(clip)) RgbSubtype(clip.BitCount(), &subtype);
  const bool temporal = !IsUncompressed(clip) && clip.Compression() != kMotionJpeg;
  std::vector<uint8_t> format =
      VideoInfoAround(clip.BitmapInfo(), ClipBitRate(clip), clip.FrameDuration());
  // Reads format.size() before the move into the record below takes the bytes away.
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
  // A stream whose clip leaves the frame out sends nothing in that round, but the pause still
  // runs, so the pace holds. Three rounds from 1 send frames 1, 2 and 3; a call that continues
  // them passes 4 as first.
  for (int32_t frame = first; frame < first + rounds; ++frame) {
    for (const ClipStream& stream : streams) {
      std::vector<uint8_t> packet = ClipPacket(*stream.clip, frame, stream.streamNumber);
      if (!packet.empty()) script->Send(std::move(packet));
    }
    script->Pause(pauseMs);
  }
  return *script;
}
