/*
 * Reads an Annex B file whole and cuts it into one buffer per picture in a single pass over its
 * NAL units. An unreadable file gives an empty stream and so no frames.
 */
#include "tests/decoder/H264Clip.h"

#include <cstdio>

#include "decoder/AnnexBScanner.h"

namespace {

// The first bit of a slice header is that of first_mb_in_slice, whose Exp-Golomb code is a
// single 1 bit exactly when it is 0: the slice starts a picture.
bool StartsPicture(const NalUnit& unit) {
  // data[0] is the NAL header, so the length check guards data[1]; a later slice starting at
  // macroblock 5 codes as 00110, top bit clear.
  return unit.type >= 1 && unit.type <= 5 && unit.length > 1 && (unit.data[1] & 0x80) != 0;
}

bool StartsAccessUnit(const NalUnit& unit) { return unit.type >= 6 && unit.type <= 9; }

}  // namespace

std::vector<H264Clip::Frame> H264Clip::Load(const std::string& name) {
  const std::string path = std::string(TELVORO_CLIP_DIR) + "/" + name + ".h264";
  std::vector<uint8_t> stream;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      stream.insert(stream.end(), chunk, chunk + got);
    }
    std::fclose(file);
  }
  return Split(stream);
}

std::vector<H264Clip::Frame> H264Clip::Split(const std::vector<uint8_t>& stream) {
  std::vector<Frame> frames;
  Frame current;
  bool hasSlice = false;
  AnnexBScanner scanner(stream.data(), stream.size());
  NalUnit unit;
  while (scanner.Next(&unit)) {
    const bool slice = unit.type >= 1 && unit.type <= 5;
    // Without hasSlice, the parameter sets 7 and 8 and the key slice 5 would land in three frames
    // instead of one.
    if (hasSlice && (StartsAccessUnit(unit) || StartsPicture(unit))) {
      frames.push_back(std::move(current));
      // A moved-from vector's contents are unspecified, so it is emptied before reuse.
      current.clear();
      hasSlice = false;
    }
    current.insert(current.end(), {0, 0, 0, 1});
    current.insert(current.end(), unit.data, unit.data + unit.length);
    hasSlice = hasSlice || slice;
  }
  if (!current.empty()) frames.push_back(std::move(current));
  return frames;
}
