#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// The pixels of a window's client area as the screen shows them, child windows included: a
// bottom-up 24-bit DIB of width x height, rows padded to four bytes. Empty when the capture
// fails. Used by the demo host for its screenshot and by the tests to look at the picture.
std::vector<uint8_t> CaptureClient(HWND window, int width, int height);

// The byte length of one padded row of such a capture.
size_t CaptureStride(int width);
