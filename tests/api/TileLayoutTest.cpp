/*
 * Runs TileLayout::Fit over a table of tiles and picture sizes and compares all four edges of each
 * result.
 */
#include "api/TileLayout.h"

#include <gtest/gtest.h>

#include <climits>

// Fitting a picture's shape into its tile: centred, rounded to whole pixels, never empty, never
// past the tile, whatever size the server gave.

namespace {

struct FitCase {
  const char* what;
  RECT tile;
  SIZE picture;
  RECT fitted;
};

TEST(TileLayoutFit, CentresThePicturesShapeInItsTile) {
  // The odd pixel: a 241x150 tile gives a 160x120 picture the width 150 * 160 / 120 = 200; of the
  // 41 columns left, 20 go left and 21 right, so it spans 260 to 460. The largest sizes would
  // overflow if multiplied in 32 bits.
  const FitCase cases[] = {
      {"the tile's own shape", {0, 0, 200, 150}, {160, 120}, {0, 0, 200, 150}},
      {"bars left and right, the odd pixel right",
       {240, 0, 481, 150},
       {160, 120},
       {260, 0, 460, 150}},
      {"bars above and below", {0, 0, 160, 300}, {160, 120}, {0, 90, 160, 210}},
      {"a side rounded to the nearest pixel", {0, 0, 201, 301}, {160, 120}, {0, 75, 201, 226}},
      {"16:9 in 4:3", {10, 20, 330, 260}, {1920, 1080}, {10, 50, 330, 230}},
      {"no size: the whole tile", {0, 0, 50, 40}, {0, 0}, {0, 0, 50, 40}},
      {"a negative size: the whole tile", {0, 0, 50, 40}, {-4, 3}, {0, 0, 50, 40}},
      {"far narrower than the tile: one pixel wide",
       {0, 0, 100, 100},
       {1, 100000},
       {49, 0, 50, 100}},
      {"the largest sizes", {0, 0, 640, 480}, {INT_MAX, INT_MAX}, {80, 0, 560, 480}},
  };
  for (const FitCase& c : cases) {
    const RECT fitted = TileLayout::Fit(c.tile, c.picture);
    // EXPECT rather than ASSERT, so one failing case does not hide those after it.
    EXPECT_TRUE(EqualRect(&fitted, &c.fitted))
        << c.what << ": (" << fitted.left << ", " << fitted.top << ", " << fitted.right << ", "
        << fitted.bottom << ")";
  }
}

}  // namespace
