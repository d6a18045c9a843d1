/*
 * Copies a window's client area into memory with GDI and returns the pixel bytes. CaptureClient
 * borrows the window's DC, blits it into a DIB section and copies the bits out; WindowDc and
 * DibCanvas release their GDI handles on each return path, the canvas before the DC it was made
 * from.
 */
#include "tools/demo/WindowCapture.h"

namespace {

// Owns a window's client-area DC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window(window), dc(GetDC(window)) {}
  ~WindowDc() {
    if (dc != nullptr) ReleaseDC(window, dc);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  HDC Get() const { return dc; }

 private:
  HWND window;
  HDC dc;
};

// Owns a memory DC with a bottom-up 24-bit DIB section selected into it.
class DibCanvas {
 public:
  DibCanvas(HDC screen, int width, int height) : dc(CreateCompatibleDC(screen)) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc != nullptr && bitmap != nullptr) previous = SelectObject(dc, bitmap);
  }
  ~DibCanvas() {
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back in first.
    if (previous != nullptr) SelectObject(dc, previous);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  bool Ready() const { return previous != nullptr && bits != nullptr; }
  HDC Dc() const { return dc; }
  const uint8_t* Bits() const { return static_cast<const uint8_t*>(bits); }

 private:
  HDC dc;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  void* bits = nullptr;
};

}  // namespace

// Rounds up to a multiple of four: width 5 gives 15 bytes, 15 + 3 = 18, and clearing the low two
// bits leaves 16.
size_t CaptureStride(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

std::vector<uint8_t> CaptureClient(HWND window, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  WindowDc source(window);
  if (source.Get() == nullptr) return {};
  DibCanvas canvas(source.Get(), width, height);
  if (!canvas.Ready()) return {};
  if (!BitBlt(canvas.Dc(), 0, 0, width, height, source.Get(), 0, 0, SRCCOPY)) return {};
  // GDI may batch the blit; the flush makes it finish before the bits are read directly.
  GdiFlush();
  return std::vector<uint8_t>(canvas.Bits(), canvas.Bits() + CaptureStride(width) * height);
}
