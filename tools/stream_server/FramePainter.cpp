/*
 * Builds every picture from filled rectangles: Paint clears the buffer, lays the bars over the
 * whole picture and then draws the number on top, so that order matters. The drawing methods count
 * rows from the top; FillRect alone turns them into the bottom-up memory order and clips at the
 * edges, so its callers may pass rectangles that lie partly or wholly outside. Painting changes
 * nothing in the painter, so a frame number always gives the same bytes.
 */
#include "tools/stream_server/FramePainter.h"

#include <string>

namespace {

constexpr int kBarWidth = 40;
// The pattern is 80 pixels wide, so it repeats every 20 frames.
constexpr int kBarStepPerFrame = 4;
constexpr int kDigitWidth = 24;
constexpr int kDigitHeight = 44;
constexpr int kDigitGap = 8;
constexpr int kSegment = 5;  // thickness of a digit's segment
constexpr int kMargin = 8;

// Seven-segment masks, bit 0 to 6: top, upper right, lower right, bottom, lower left,
// upper left, middle.
constexpr uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The bright shade of each stream's bars; any two differ by at least 70 in some channel.
constexpr FramePainter::Colour kStreamColours[8] = {{230, 40, 40},  {40, 200, 60},  {50, 90, 240},
                                                    {230, 200, 30}, {200, 60, 220}, {30, 200, 210},
                                                    {240, 130, 30}, {170, 170, 170}};

}  // namespace

FramePainter::Colour FramePainter::StreamColour(int streamNumber) {
  // The unsigned cast keeps the index within 0 to 7 for negative numbers too; streams 0 and 8
  // share a colour.
  return kStreamColours[static_cast<unsigned>(streamNumber) % 8];
}

// The stride rounds a row up to four bytes: width 5 needs 15 bytes and gets 16. The dark shade is
// computed from bright, so bright must stay declared before dark in the class.
FramePainter::FramePainter(int width, int height, int streamNumber)
    : width(width),
      height(height),
      stride((static_cast<size_t>(width) * 3 + 3) & ~size_t{3}),
      bright(StreamColour(streamNumber)),
      dark{static_cast<uint8_t>(bright.red / 4), static_cast<uint8_t>(bright.green / 4),
           static_cast<uint8_t>(bright.blue / 4)} {}

size_t FramePainter::FrameSize() const { return stride * static_cast<size_t>(height); }

void FramePainter::Paint(int32_t frameNumber, std::vector<uint8_t>* frame) const {
  // Zeroing also sets the row padding, which FillRect does not write.
  frame->assign(FrameSize(), 0);
  // The product is taken in 64 bits because it can exceed 32 for large frame numbers. Frame 25
  // gives 100 % 80 = 20, so the first bright bar starts at -60 and the bars reach the left edge
  // without a gap.
  const int shift =
      static_cast<int>((static_cast<int64_t>(frameNumber) * kBarStepPerFrame) % (2 * kBarWidth));
  // Bars of both shades alternate; the pattern moves right by kBarStepPerFrame every frame.
  for (int left = shift - 2 * kBarWidth; left < width; left += 2 * kBarWidth) {
    FillRect(frame, left, 0, kBarWidth, height, bright);
    FillRect(frame, left + kBarWidth, 0, kBarWidth, height, dark);
  }
  DrawNumber(frame, frameNumber);
}

void FramePainter::FillRect(std::vector<uint8_t>* frame, int left, int top, int rectWidth,
                            int rectHeight, Colour colour) const {
  const int x0 = left < 0 ? 0 : left;
  const int x1 = left + rectWidth > width ? width : left + rectWidth;
  const int y0 = top < 0 ? 0 : top;
  const int y1 = top + rectHeight > height ? height : top + rectHeight;
  for (int y = y0; y < y1; ++y) {
    // Bottom-up: the first row in memory is the bottom of the picture.
    uint8_t* row = frame->data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int x = x0; x < x1; ++x) {
      row[3 * x] = colour.blue;
      row[3 * x + 1] = colour.green;
      row[3 * x + 2] = colour.red;
    }
  }
}

void FramePainter::DrawDigit(std::vector<uint8_t>* frame, int left, int top, int digit) const {
  const Colour white = {255, 255, 255};
  const uint8_t segments = kDigitSegments[digit];
  // With these sizes half is 19: the upper strokes cover rows 0 to 23 and the lower ones rows 19
  // to 42, so both overlap the middle segment and a digit has no breaks.
  const int half = (kDigitHeight - kSegment) / 2;
  const int right = left + kDigitWidth - kSegment;
  const int bottom = top + kDigitHeight - kSegment;
  if (segments & 0x01) FillRect(frame, left, top, kDigitWidth, kSegment, white);
  if (segments & 0x02) FillRect(frame, right, top, kSegment, half + kSegment, white);
  if (segments & 0x04) FillRect(frame, right, top + half, kSegment, half + kSegment, white);
  if (segments & 0x08) FillRect(frame, left, bottom, kDigitWidth, kSegment, white);
  if (segments & 0x10) FillRect(frame, left, top + half, kSegment, half + kSegment, white);
  if (segments & 0x20) FillRect(frame, left, top, kSegment, half + kSegment, white);
  if (segments & 0x40) FillRect(frame, left, top + half, kDigitWidth, kSegment, white);
}

void FramePainter::DrawNumber(std::vector<uint8_t>* frame, int32_t number) const {
  // Negative numbers are drawn as 0, since a minus sign would give DrawDigit an index outside its
  // table.
  const std::string digits = std::to_string(number < 0 ? 0 : number);
  // The last digit has no gap after it: three digits take 3 * 32 - 8 = 88 pixels, and the black
  // box 104, which leaves a margin on both sides.
  const int textWidth = static_cast<int>(digits.size()) * (kDigitWidth + kDigitGap) - kDigitGap;
  FillRect(frame, kMargin, kMargin, textWidth + 2 * kMargin, kDigitHeight + 2 * kMargin,
           Colour{0, 0, 0});
  int left = 2 * kMargin;
  for (char digit : digits) {
    DrawDigit(frame, left, 2 * kMargin, digit - '0');
    left += kDigitWidth + kDigitGap;
  }
}
