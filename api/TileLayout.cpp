#include "api/TileLayout.h"

// For count 5, columns stops at 3 (3 * 3 >= 5) and rows is (5 + 2) / 3 = 2.
TileLayout::TileLayout(int count, int width, int height)
    : count(count), width(width), height(height) {
  while (columns * columns < count) ++columns;
  rows = (count + columns - 1) / columns;
}

RECT TileLayout::Tile(int index) const {
  const int column = index % columns;
  const int row = index / columns;
  RECT tile;
  tile.left = column * (width / columns);
  tile.top = row * (height / rows);
  // With width 100 and 3 columns, tiles start at 0, 33 and 66; the last ends at 100, not 99.
  tile.right = column == columns - 1 ? width : tile.left + width / columns;
  tile.bottom = row == rows - 1 ? height : tile.top + height / rows;
  return tile;
}

// The side the picture fills is the tile's; the other is the picture's shape of it, rounded to
// the nearest pixel, and the bars on either side share what is left, the odd pixel going last.
RECT TileLayout::Fit(const RECT& tile, SIZE picture) {
  const int64_t tileWidth = tile.right - tile.left;
  const int64_t tileHeight = tile.bottom - tile.top;
  if (picture.cx <= 0 || picture.cy <= 0 || tileWidth <= 0 || tileHeight <= 0) return tile;
  int64_t width = tileWidth;
  int64_t height = tileHeight;
  if (tileWidth * picture.cy > tileHeight * picture.cx) {
    width = (tileHeight * picture.cx + picture.cy / 2) / picture.cy;
  } else {
    height = (tileWidth * picture.cy + picture.cx / 2) / picture.cx;
  }
  // A picture far narrower (or flatter) than its tile still gets a window.
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  RECT fitted;
  fitted.left = tile.left + static_cast<LONG>((tileWidth - width) / 2);
  fitted.top = tile.top + static_cast<LONG>((tileHeight - height) / 2);
  fitted.right = fitted.left + static_cast<LONG>(width);
  fitted.bottom = fitted.top + static_cast<LONG>(height);
  return fitted;
}

void TileLayout::RepaintUncovered(HWND owner, const RECT& formerArea, const RECT* covered,
                                  int coveredCount) const {
  HRGN uncovered = CreateRectRgnIndirect(&formerArea);
  HRGN piece = CreateRectRgn(0, 0, width, height);
  if (uncovered != nullptr && piece != nullptr) {
    CombineRgn(uncovered, uncovered, piece, RGN_OR);
    for (int index = 0; index < coveredCount; ++index) {
      const RECT& window = covered[index];
      SetRectRgn(piece, window.left, window.top, window.right, window.bottom);
      CombineRgn(uncovered, uncovered, piece, RGN_DIFF);
    }
    InvalidateRgn(owner, uncovered, TRUE);
  }
  if (piece != nullptr) DeleteObject(piece);
  if (uncovered != nullptr) DeleteObject(uncovered);
}
