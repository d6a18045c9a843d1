#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

// The host's window of a playback test: a visible top-level window whose client area holds the
// video window. Created and destroyed on the test's thread, which also pumps its messages.
class HostWindow {
 public:
  HostWindow(int clientWidth, int clientHeight);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND Handle() const { return window; }
  // The direct child windows, in the order EnumChildWindows gives them.
  std::vector<HWND> Children() const;
  // A child's rectangle in this window's client coordinates.
  RECT ChildRect(HWND child) const;

  // Dispatches this thread's messages until `done` returns true or `milliseconds` have passed;
  // returns what `done` said last.
  static bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds);
  static void Pump(DWORD milliseconds);

 private:
  HWND window = nullptr;
};
