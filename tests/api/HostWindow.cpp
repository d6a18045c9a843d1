#include "tests/api/HostWindow.h"

#include <algorithm>
#include <utility>

namespace {

const wchar_t kClassName[] = L"TelvoroTestHost";

ATOM RegisterHostClass() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = kClassName;
  return RegisterClassW(&windowClass);
}

BOOL CALLBACK CollectDirectChild(HWND child, LPARAM context) {
  auto* found = reinterpret_cast<std::pair<HWND, std::vector<HWND>*>*>(context);
  if (GetParent(child) == found->first) found->second->push_back(child);
  return TRUE;
}

// Owns a memory DC with a DIB section selected into it.
class DibCanvas {
 public:
  DibCanvas(HDC screen, int width, int height) : dc(CreateCompatibleDC(screen)) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, like the streams' frames
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc != nullptr && bitmap != nullptr) previous = SelectObject(dc, bitmap);
  }
  ~DibCanvas() {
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

// Owns a window's DC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window(window), dc(GetDC(window)) {}
  ~WindowDc() {
    if (dc != nullptr) ReleaseDC(window, dc);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  HDC Dc() const { return dc; }

 private:
  HWND window;
  HDC dc;
};

}  // namespace

HostWindow::HostWindow(int clientWidth, int clientHeight) {
  static const ATOM registered = RegisterHostClass();
  if (registered == 0) return;
  RECT frame = {0, 0, clientWidth, clientHeight};
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  AdjustWindowRect(&frame, style, FALSE);
  window = CreateWindowW(kClassName, L"Telvoro test host", style | WS_VISIBLE, 0, 0,
                         frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
  Pump(50);
}

HostWindow::~HostWindow() {
  if (window != nullptr) DestroyWindow(window);
  Pump(50);
}

std::vector<HWND> HostWindow::Children() const {
  std::vector<HWND> children;
  std::pair<HWND, std::vector<HWND>*> context(window, &children);
  EnumChildWindows(window, CollectDirectChild, reinterpret_cast<LPARAM>(&context));
  return children;
}

RECT HostWindow::ChildRect(HWND child) const {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool HostWindow::PumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(10, milliseconds - elapsed),
                              QS_ALLINPUT);
  }
}

void HostWindow::Pump(DWORD milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

std::vector<uint8_t> CaptureClient(HWND window, int width, int height) {
  WindowDc source(window);
  if (source.Dc() == nullptr) return {};
  DibCanvas canvas(source.Dc(), width, height);
  if (!canvas.Ready()) return {};
  if (!BitBlt(canvas.Dc(), 0, 0, width, height, source.Dc(), 0, 0, SRCCOPY)) return {};
  GdiFlush();
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  return std::vector<uint8_t>(canvas.Bits(), canvas.Bits() + stride * height);
}
