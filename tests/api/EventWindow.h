#pragma once

#include <windows.h>

#include <ostream>
#include <vector>

// One event the library posted: wParam and lParam as they came.
struct Event {
  WPARAM code;
  LPARAM stream;
  bool operator==(const Event& other) const { return code == other.code && stream == other.stream; }
};
void PrintTo(const Event& event, std::ostream* out);

// A message-only window of the test's thread that records the library's events, posted with
// `message`. Its thread must pump messages for them to arrive.
class EventWindow {
 public:
  explicit EventWindow(UINT message);
  ~EventWindow();
  EventWindow(const EventWindow&) = delete;
  EventWindow& operator=(const EventWindow&) = delete;

  HWND Handle() const { return window; }

  std::vector<Event> events;

 private:
  static LRESULT CALLBACK Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  UINT message;
  HWND window = nullptr;
};
