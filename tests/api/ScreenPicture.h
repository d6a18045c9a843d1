#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

// A host window's client area as the screen shows it, read pixel by pixel from the top left:
// what the playback tests look at in the prefix where the picture reaches the screen.
class ScreenPicture {
 public:
  struct Colour {
    uint8_t red, green, blue;
  };

  ScreenPicture(HWND host, int width, int height);

  bool Empty() const { return pixels.empty(); }

  // The share of the tile's pixels, a small border aside, within `tolerance` of `colour` in
  // each channel.
  double ShareOf(const RECT& tile, Colour colour, int tolerance) const;
  // The colour at (x, y) of the client area; black outside it or when the capture failed.
  Colour At(int x, int y) const;
  // The share of the tile's pixels that differ from `earlier`.
  double ChangedFrom(const ScreenPicture& earlier, const RECT& tile) const;

 private:
  static constexpr int kBorder = 3;

  // Calls `visit` with the blue, green and red bytes of every pixel of the tile.
  void ForEachPixel(const RECT& tile, const std::function<void(const uint8_t*)>& visit) const;

  int width;
  int height;
  std::vector<uint8_t> pixels;
  size_t stride;
};
