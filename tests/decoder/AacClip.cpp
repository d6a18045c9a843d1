/*
 * Splits an ADTS file into frames by walking from header to header, each header's length field
 * leading to the next, and takes the rate, channel count and AudioSpecificConfig from the first
 * header alone.
 */
#include "tests/decoder/AacClip.h"

#include <cstdio>

namespace {

const uint32_t kFrequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

AacClip AacClip::Load(const std::string& name) {
  const std::vector<uint8_t> stream = ReadFile(std::string(TELVORO_CLIP_DIR) + "/" + name + ".aac");
  AacClip clip;
  size_t at = 0;
  while (at + 7 <= stream.size()) {
    const uint8_t* header = stream.data() + at;
    // Tests the twelve sync bits and the two layer bits, leaving the MPEG version bit open. A bad
    // header later in the file also drops the frames already gathered.
    if (header[0] != 0xFF || (header[1] & 0xF6) != 0xF0) return {};
    const size_t headerBytes = (header[1] & 0x01) != 0 ? 7 : 9;
    const size_t length = static_cast<size_t>(header[3] & 0x03) << 11 |
                          static_cast<size_t>(header[4]) << 3 | header[5] >> 5;
    if (length <= headerBytes || at + length > stream.size()) return {};
    if (clip.adtsFrames.empty()) {
      const uint32_t objectType = (header[2] >> 6) + 1u;
      const uint32_t frequency = (header[2] >> 2) & 0x0F;
      const uint32_t channels = (header[2] & 0x01u) << 2 | header[3] >> 6;
      if (frequency >= sizeof kFrequencies / sizeof kFrequencies[0]) return {};
      clip.samplesPerSecond = kFrequencies[frequency];
      clip.channels = channels;
      // Five bits of object type, four of frequency index, four of channels, three zero: AAC-LC
      // (2) at 8000 Hz (index 11) in mono gives 0x1588, stored as 0x15, 0x88.
      const uint32_t bits = objectType << 11 | frequency << 7 | channels << 3;
      clip.audioSpecificConfig = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    }
    clip.adtsFrames.emplace_back(header, header + length);
    clip.rawFrames.emplace_back(header + headerBytes, header + length);
    at += length;
  }
  return clip;
}
