/*
 * Splits an area into a near-square grid, computed once in the constructor, and repaints what the
 * shown tiles leave bare by subtracting them from a GDI region.
 */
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

void TileLayout::RepaintUncovered(HWND owner, const RECT& formerArea, uint32_t shownTiles) const {
  HRGN uncovered = CreateRectRgnIndirect(&formerArea);
  HRGN piece = CreateRectRgn(0, 0, width, height);
  if (uncovered != nullptr && piece != nullptr) {
    CombineRgn(uncovered, uncovered, piece, RGN_OR);
    for (int index = 0; index < count; ++index) {
      if ((shownTiles & (1u << index)) == 0) continue;
      const RECT tile = Tile(index);
      SetRectRgn(piece, tile.left, tile.top, tile.right, tile.bottom);
      CombineRgn(uncovered, uncovered, piece, RGN_DIFF);
    }
    InvalidateRgn(owner, uncovered, TRUE);
  }
  if (piece != nullptr) DeleteObject(piece);
  if (uncovered != nullptr) DeleteObject(uncovered);
}
