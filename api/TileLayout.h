#pragma once

#include <windows.h>

#include <cstdint>

// How a playback's streams share the area (0, 0, width, height) of the host's window: a grid of
// ceil(sqrt(count)) columns and as many rows as the count needs, filled row by row. The last
// column and the last row take what the integer division leaves, so the grid covers the area
// exactly. A value, made on the host's thread whenever the tiles are placed.
class TileLayout {
 public:
  TileLayout(int count, int width, int height);

  RECT Tile(int index) const;

  // Has `owner` repaint whatever of `formerArea` and of this area no video window covers now:
  // the tiles whose bit is set in `shownTiles` are covered. What a smaller layout or an empty
  // cell leaves behind would otherwise keep an old picture until the host repaints.
  void RepaintUncovered(HWND owner, const RECT& formerArea, uint32_t shownTiles) const;

 private:
  int count;
  int width;
  int height;
  int columns = 1;
  int rows = 0;
};
