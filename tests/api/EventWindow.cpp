/*
 * Messages reach the object through the window's user data: the constructor stores its pointer
 * there, and the window procedure reads it back to append each message with the chosen number to
 * the event list.
 */
#include "tests/api/EventWindow.h"

void PrintTo(const Event& event, std::ostream* out) {
  *out << "{event " << LOWORD(event.code) << " of playback " << HIWORD(event.code) << ", stream "
       << event.stream << "}";
}

EventWindow::EventWindow(UINT message) : message(message) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = Receive;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TelvoroEventWindow";
  RegisterClassW(&windowClass);
  window = CreateWindowW(L"TelvoroEventWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         windowClass.hInstance, nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

EventWindow::~EventWindow() { DestroyWindow(window); }

LRESULT CALLBACK EventWindow::Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages sent during CreateWindowW come before the pointer is stored, so self is null for them
  // and they take the default handling.
  auto* self = reinterpret_cast<EventWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == self->message) {
    self->events.push_back({wParam, lParam});
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
