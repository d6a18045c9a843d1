#include "api/StreamRebuild.h"

#include <new>

#include "api/PlaybackGraph.h"
#include "api/PlaybackTiles.h"
#include "base/UserModeLock.h"
#include "graph/FilterRemoval.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"

namespace {

// Posted to the rebuild window: wParam is the index of the pin whose chain is built anew.
constexpr UINT kRebuildMessage = WM_APP + 1;

}  // namespace

// A window of a system class made to serve as the rebuild window: no class of the library's
// own stays registered once the library is unloaded.
struct StreamRebuild::Target {
  std::weak_ptr<Client> client;
  WNDPROC original = nullptr;
};

LRESULT CALLBACK StreamRebuild::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  auto* target = reinterpret_cast<Target*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (target == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    const WNDPROC original = target->original;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete target;
    return CallWindowProcW(original, window, message, wParam, lParam);
  }
  if (message != kRebuildMessage) {
    return CallWindowProcW(target->original, window, message, wParam, lParam);
  }
  if (const std::shared_ptr<Client> client = target->client.lock()) {
    client->RebuildRequested(static_cast<int32_t>(wParam));
  }
  return 0;
}

bool StreamRebuild::MakeWindow(std::weak_ptr<Client> client) {
  auto* target = new (std::nothrow) Target{std::move(client), nullptr};
  if (target == nullptr) return false;
  window =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr) {
    delete target;
    return false;
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
  target->original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc)));
  return true;
}

void StreamRebuild::DestroyWindow() {
  if (window == nullptr) return;
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    ::DestroyWindow(window);
  } else {
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  window = nullptr;
}

void StreamRebuild::Post(int32_t index) const {
  if (window != nullptr) PostMessageW(window, kRebuildMessage, index, 0);
}

// The source filter refuses to change its connections while it runs, so the graph stops for
// the rebuild; the other streams' chains stay connected and play on once it runs again.
void StreamRebuild::Rebuild(int32_t index) {
  StreamSourceFilter* filter = graph->Source();
  if (filter == nullptr || index >= filter->SelectedCount()) return;
  StreamOutputPin* pin = filter->SelectedPin(index);
  // Without the host's window the graph stays stopped (the monitor stopped it).
  if (!pin->Held() || !IsWindow(tiles->Owner())) return;
  ComRef<IMediaControl> control;
  if (FAILED(graph->Graph()->QueryInterface(IID_IMediaControl, control.PutVoid()))) return;
  control->Stop();
  tiles->Forget(index);
  FilterRemoval::RemoveDownstream(graph->Builder(), pin->Pin());
  bool adopted = false;
  {
    // Snapshots and statistics read the pin's type under the readers' lock.
    const UserModeLock::Hold hold(readersLock);
    adopted = filter->AdoptOfferedType(index);
  }
  if (adopted && SUCCEEDED(graph->RenderAgain(pin))) {
    tiles->Adopt(index, *pin, FindVideoWindow(pin->Pin()), filter->SelectedCount());
    pin->Hold(false);
  }
  control->Run();
  tiles->HideHiddenAgain(filter->SelectedCount());
}
