#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first video stream of an AVI file, read whole into memory: its BITMAPINFOHEADER (with the
// palette or codec data that follow it in the stream format), its frame rate and its frames in
// order; and its first audio stream, if it has one: its WAVEFORMATEX and its sound, the bytes
// of its chunks in the movi lists' order. The file is outside input: every size and offset in it is
// checked against the bytes that are really there, and a file that cannot be read gives a line that
// says why instead of a clip. Frames come from the legacy index (idx1) when it holds every frame of
// the stream consistently, otherwise from walking the movi lists (AVI 2.0 extension files
// included). Made once and then only read, so any number of threads may share one.
class AviClip {
 public:
  // Reads `size` bytes as an AVI file. On failure returns false and puts a short reason into
  // `error`; `clip` is then left as it was.
  static bool Parse(const uint8_t* bytes, size_t size, AviClip* clip, std::string* error);
  // Reads the file at `path`; errors as Parse, and "cannot read" for a file that cannot be read.
  static bool Load(const std::string& path, AviClip* clip, std::string* error);

  // The bytes of the stream format: a BITMAPINFOHEADER (biSize bytes or more) and what follows.
  const std::vector<uint8_t>& BitmapInfo() const { return bitmapInfo; }
  uint32_t Compression() const;  // biCompression: a FOURCC, or 0 for uncompressed RGB
  uint16_t BitCount() const;
  int32_t Width() const;
  int32_t Height() const;  // negative for a top-down picture
  // The stream header's rate: `RateNumerator() / RateDenominator()` frames per second.
  uint32_t RateNumerator() const { return rate; }
  uint32_t RateDenominator() const { return scale; }
  // The time of one frame in units of 100 ns.
  int64_t FrameDuration() const;

  // Every frame's payload; a frame of zero bytes stands for a frame the file leaves out.
  const std::vector<std::vector<uint8_t>>& Frames() const { return frames; }
  size_t LargestFrame() const;
  // The payload to send as frame `frameNumber` (1, 2, ...) when the clip plays in a loop.
  const std::vector<uint8_t>& FrameFor(int64_t frameNumber) const;

  // The audio stream's format (a WAVEFORMATEX and what follows it) and sound; both empty when
  // the file has no audio stream, or one whose format is cut short.
  const std::vector<uint8_t>& WaveFormat() const { return waveFormat; }
  const std::vector<uint8_t>& Sound() const { return sound; }

 private:
  std::vector<uint8_t> waveFormat;
  std::vector<uint8_t> sound;
  std::vector<uint8_t> bitmapInfo;
  uint32_t rate = 0;
  uint32_t scale = 0;
  std::vector<std::vector<uint8_t>> frames;
};
