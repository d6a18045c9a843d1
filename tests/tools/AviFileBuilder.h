#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Small AVI files shaped the way a test needs: one video stream (and an audio one before it, if
// asked), its frames in a movi list, and the layouts and faults the reader must cope with.

namespace avi_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Fourcc(const char (&text)[5]) {
  return static_cast<uint32_t>(text[0]) | static_cast<uint32_t>(text[1]) << 8 |
         static_cast<uint32_t>(text[2]) << 16 | static_cast<uint32_t>(text[3]) << 24;
}

// How the file is laid out; the defaults make a plain Cinepak file with a legacy index.
struct AviShape {
  int32_t width = 32;
  int32_t height = 16;
  uint32_t compression = Fourcc("cvid");
  uint16_t bitCount = 24;
  uint32_t scale = 1;
  uint32_t rate = 25;
  uint32_t formatSize = 40;  // strf bytes; more than 40 carries codec data
  uint32_t biSize = 40;
  bool audioFirst = false;          // an audio stream before the video one: chunks are "01dc"
  Bytes waveFormat = Bytes(18, 0);  // the audio stream's strf
  std::vector<Bytes> sound;         // its "00wb" chunks, one before each video frame
  bool legacyIndex = true;
  bool absoluteIndex = false;  // index offsets from the file's start
  bool wrongIndexOffset = false;
  bool indexRepeatsFirstFrame = false;  // the index lists the first frame again at its end
  bool recordLists = false;             // frames inside "rec " lists
  size_t framesInExtension = 0;         // the last frames in an AVIX RIFF
  size_t cutLastFrameBy = 0;            // the file ends inside the last frame
};

// The strf bytes of the shape: a BITMAPINFOHEADER, then codec data up to formatSize.
Bytes BitmapInfo(const AviShape& shape);

Bytes MakeAvi(const AviShape& shape, const std::vector<Bytes>& frames);

}  // namespace avi_test
