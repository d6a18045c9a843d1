/*
 * Gives tests a real top-level window to play video in and the message loop that drives it. The
 * constructor and destructor both pump briefly, so messages posted around creation and destruction
 * get dispatched. If registration or creation fails, the handle stays null and callers must check
 * it. Pumping is per thread, not per window: it serves whatever windows the calling thread owns.
 */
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
  // EnumChildWindows also descends into grandchildren, so the parent check keeps only direct
  // children.
  if (GetParent(child) == found->first) found->second->push_back(child);
  return TRUE;
}

}  // namespace

HostWindow::HostWindow(int clientWidth, int clientHeight) {
  // A static local registers once per process; registering the same class name again would fail.
  static const ATOM registered = RegisterHostClass();
  if (registered == 0) return;
  RECT frame = {0, 0, clientWidth, clientHeight};
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  AdjustWindowRect(&frame, style, FALSE);
  // AdjustWindowRect moves left and top below zero, so the outer size is a difference, not right
  // and bottom.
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
  // A RECT is converted as two POINTs, hence the count of 2.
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
    // Unsigned subtraction stays correct when the tick count wraps to zero.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return done();
    // Waits at most 10 ms, since `done` may depend on other threads that post no message here;
    // with 25 ms allowed and 20 elapsed, it waits 5.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(10, milliseconds - elapsed),
                              QS_ALLINPUT);
  }
}

void HostWindow::Pump(DWORD milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}
