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
  // The largest part of `tile` with the shape of `picture`, centred in it; the whole tile for a
  // picture without a size.
  static RECT Fit(const RECT& tile, SIZE picture);

  // Has `owner` repaint whatever of `formerArea` and of this area no video window covers now:
  // the first `count` of `covered` are the shown windows. What a smaller layout, an empty cell
  // or a picture narrower than its tile leaves behind would otherwise keep an old picture until
  // the host repaints.
  void RepaintUncovered(HWND owner, const RECT& formerArea, const RECT* covered,
                        int coveredCount) const;

 private:
  int count;
  int width;
  int height;
  int columns = 1;
  int rows = 0;
};
