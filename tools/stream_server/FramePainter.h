#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Paints the synthetic frames of the command-line stream server: a bottom-up RGB24 picture of
// vertical bars that move a few pixels every frame, in a colour of the stream's own, with the
// frame number in large digits at the top left. One painter per stream, used by the thread of
// the connection that sends the stream.
class FramePainter {
 public:
  struct Colour {
    uint8_t red, green, blue;
  };

  // The bright shade of a stream's bars; tests look for it in the picture.
  static Colour StreamColour(int streamNumber);

  FramePainter(int width, int height, int streamNumber);

  // Bytes of one frame: rows padded to four bytes.
  size_t FrameSize() const;
  // Overwrites `frame` (resized to FrameSize) with the picture of `frameNumber`.
  void Paint(int32_t frameNumber, std::vector<uint8_t>* frame) const;

 private:
  void FillRect(std::vector<uint8_t>* frame, int left, int top, int width, int height,
                Colour colour) const;
  void DrawDigit(std::vector<uint8_t>* frame, int left, int top, int digit) const;
  void DrawNumber(std::vector<uint8_t>* frame, int32_t number) const;

  int width;
  int height;
  size_t stride;
  Colour bright;
  Colour dark;
};
