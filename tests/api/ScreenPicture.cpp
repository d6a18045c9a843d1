/*
 * Captures a window's client area once, at construction, and answers colour questions from that
 * copy. ShareOf and ChangedFrom count over the pixels ForEachPixel visits, while At reads one
 * pixel directly. An empty capture gives shares of 0 and black.
 */
#include "tests/api/ScreenPicture.h"

#include <cstdlib>

#include "tools/demo/WindowCapture.h"

ScreenPicture::ScreenPicture(HWND host, int width, int height)
    : width(width),
      height(height),
      pixels(CaptureClient(host, width, height)),
      stride(CaptureStride(width)) {}

double ScreenPicture::ShareOf(const RECT& tile, Colour colour, int tolerance) const {
  const auto close = [tolerance](uint8_t a, uint8_t b) { return std::abs(a - b) <= tolerance; };
  int matching = 0;
  int total = 0;
  ForEachPixel(tile, [&](const uint8_t* bgr) {
    ++total;
    matching +=
        close(bgr[2], colour.red) && close(bgr[1], colour.green) && close(bgr[0], colour.blue);
  });
  // No pixel is visited after an empty capture or for a tile at most 6 pixels wide or high.
  return total == 0 ? 0.0 : static_cast<double>(matching) / total;
}

ScreenPicture::Colour ScreenPicture::At(int x, int y) const {
  if (pixels.empty() || x < 0 || y < 0 || x >= width || y >= height) return Colour{0, 0, 0};
  // Rows are stored bottom-up: with height 120, y = 0 reads row 119.
  const uint8_t* bgr = pixels.data() + static_cast<size_t>(height - 1 - y) * stride + 3 * x;
  return Colour{bgr[2], bgr[1], bgr[0]};
}

double ScreenPicture::ChangedFrom(const ScreenPicture& earlier, const RECT& tile) const {
  if (earlier.pixels.size() != pixels.size()) return 1.0;
  int changed = 0;
  int total = 0;
  ForEachPixel(tile, [&](const uint8_t* bgr) {
    ++total;
    // The same byte offset means the same pixel only if both captures share their dimensions; the
    // check above compares just total sizes.
    const uint8_t* before = earlier.pixels.data() + (bgr - pixels.data());
    changed += before[0] != bgr[0] || before[1] != bgr[1] || before[2] != bgr[2];
  });
  return total == 0 ? 0.0 : static_cast<double>(changed) / total;
}

void ScreenPicture::ForEachPixel(const RECT& tile,
                                 const std::function<void(const uint8_t*)>& visit) const {
  if (pixels.empty()) return;
  for (int y = tile.top + kBorder; y < tile.bottom - kBorder && y < height; ++y) {
    // Bottom-up: the first row in memory is the bottom of the client area.
    const uint8_t* row = pixels.data() + static_cast<size_t>(height - 1 - y) * stride;
    // A tile spanning 0 to 160 yields x from 3 to 156.
    for (int x = tile.left + kBorder; x < tile.right - kBorder && x < width; ++x) {
      visit(row + 3 * x);
    }
  }
}
