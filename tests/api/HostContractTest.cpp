#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/TelvoroLibrary.h"
#include "base/UniqueHandle.h"
#include "tools/stream_server/TestStreamServer.h"

// What the exports promise a host beyond a playback itself: arguments refused without a change,
// COM entered and left only as the host's calls ask, the reason of a failure kept per thread,
// and a playback whose host window is destroyed ending cleanly.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kLimitMs = 10000;
constexpr UINT kNotifyMessage = WM_APP + 9;
const char kLoopback[] = "127.0.0.1";

// Standard output captured for as long as it lives: the library's lines are not looked at here.
class QuietOutput {
 public:
  QuietOutput() { CaptureStdout(); }
  ~QuietOutput() { GetCapturedStdout(); }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;
};

class HostContractTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library.Module(), nullptr) << "Telvoro.dll did not load";
    ASSERT_NE(host.Handle(), nullptr);
    ASSERT_EQ(ComDepth(), 0);
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(StartScript(records, kWidth, kHeight, 400, 40, false));
  }

  // A failed case may leave COM entered, by the library or by the test.
  void TearDown() override {
    QuietOutput quiet;
    library.SetNotifyWindow(nullptr, 0);
    for (int calls = 0; calls < 4 && ComDepth() > 0; ++calls) library.Uninit();
    while (ComDepth() > 0) CoUninitialize();
  }

  int InitStream(int port = 0) {
    QuietOutput quiet;
    return library.InitStream(streams, &count, kLoopback, port == 0 ? server.Port() : port);
  }

  // Telvoro_Stop answers -1 until the graph runs, which needs this thread's messages answered.
  bool StopWhenRunning() {
    QuietOutput quiet;
    return HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kLimitMs);
  }

  TelvoroStreamStats Stats(int stream) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    library.GetStreamStats(stream, &stats);
    return stats;
  }

  TelvoroLibrary& library = TelvoroLibrary::Get();
  TestStreamServer server;
  HostWindow host{kWidth * 2, kHeight * 2};
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  int streams[kMaxStreams] = {};
  int count = 0;
};

struct BadCall {
  const char* what;
  std::function<int(TelvoroLibrary&, int* streams, HWND window)> call;
};

// Each refused call leaves COM, the prepared playback and the server alone: the playback then
// starts and runs as if they had not been made.
TEST_F(HostContractTest, BadOwnersSizesAndPortsAreRefusedAndChangeNothing) {
  HWND destroyed = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  DestroyWindow(destroyed);
  const auto start = [](HWND owner, int width, int height) {
    return [=](TelvoroLibrary& l, int* chosen, HWND) {
      return l.Start(chosen, 2, owner, width, height);
    };
  };
  const auto initStream = [](int port) {
    return [=](TelvoroLibrary& l, int*, HWND) {
      int slots[kMaxStreams];
      int offered = 0;
      return l.InitStream(slots, &offered, kLoopback, port);
    };
  };
  const BadCall calls[] = {
      {"Start with a null owner", start(nullptr, kWidth, kHeight)},
      {"Start with an owner that is no window",
       start(reinterpret_cast<HWND>(0x1234), kWidth, kHeight)},
      {"Start with a destroyed owner", start(destroyed, kWidth, kHeight)},
      {"Start 0 wide", start(host.Handle(), 0, kHeight)},
      {"Start 0 high", start(host.Handle(), kWidth, 0)},
      {"Start -10 x -10", start(host.Handle(), -10, -10)},
      {"InitStream on port 0", initStream(0)},
      {"InitStream on port -1", initStream(-1)},
      {"InitStream on port 65536", initStream(65536)},
      {"InitStream on port 70000", initStream(70000)},
      {"SetSize 0 wide", [](TelvoroLibrary& l, int*, HWND) { return l.SetSize(0, kHeight); }},
      {"SetSize 0 high", [](TelvoroLibrary& l, int*, HWND) { return l.SetSize(kWidth, 0); }},
      {"SetSize -10 x -10", [](TelvoroLibrary& l, int*, HWND) { return l.SetSize(-10, -10); }},
  };
  ASSERT_EQ(library.Init(), 1);
  ASSERT_EQ(InitStream(), 0);
  const std::vector<HWND> windowsBefore = ProcessTopLevelWindows();
  for (const BadCall& bad : calls) {
    SCOPED_TRACE(bad.what);
    QuietOutput quiet;
    EXPECT_EQ(bad.call(library, streams, host.Handle()), -1);
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(ComDepth(), 1);
    EXPECT_EQ(server.Requests().size(), 1u) << "only the query reached the server";
    EXPECT_EQ(ThreadsStartedIn(library.Module()), 0);
    EXPECT_TRUE(host.Children().empty());
    EXPECT_EQ(ProcessTopLevelWindows(), windowsBefore);
  }

  // The smallest size and the highest port are taken; bad sizes leave a running playback's
  // tiles where they are.
  ASSERT_EQ(library.Start(streams, count, host.Handle(), 1, 1), 0);
  const auto tilesAsTallAsTheArea = [&] {
    const std::vector<HWND> children = host.Children();
    for (HWND child : children) {
      const RECT tile = host.ChildRect(child);
      if (tile.bottom - tile.top != kHeight) return false;
    }
    return children.size() == 2u;
  };
  ASSERT_TRUE(HostWindow::PumpUntil(
      [&] { return library.SetSize(kWidth, kHeight) == 0 && tilesAsTallAsTheArea(); }, kLimitMs));
  for (const BadCall& bad : calls) {
    if (std::string(bad.what).rfind("SetSize", 0) != 0) continue;
    SCOPED_TRACE(bad.what);
    EXPECT_EQ(bad.call(library, streams, host.Handle()), -1);
    EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT);
    HostWindow::Pump(50);
    EXPECT_TRUE(tilesAsTallAsTheArea());
  }
  EXPECT_TRUE(StopWhenRunning());
  QuietOutput quiet;
  library.InitStream(streams, &count, kLoopback, 65535);
  EXPECT_NE(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT) << "port 65535 is taken";
}

// One step of a host's use of COM and the library, and what it answers: a result, or for kDepth
// the number of times the thread is in COM.
enum class Do {
  kHostEnter,     // CoInitialize
  kHostEnterMta,  // CoInitializeEx, multithreaded
  kHostLeave,     // CoUninitialize
  kMtaElsewhere,  // another thread enters the multithreaded apartment and stays in it
  kInit,
  kInitStream,         // against the test server
  kInitStreamRefused,  // against a port nobody listens on
  kUninit,
  kDepth,
};

struct Step {
  Do what;
  long expected;
  int lastError = TELVORO_OK;  // for kInitStream and kInitStreamRefused
};

struct ComOrder {
  const char* what;
  std::vector<Step> steps;
};

// A thread of the test in the multithreaded apartment, until the object goes.
class MtaThread {
 public:
  MtaThread()
      : entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        quit(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread(CreateThread(nullptr, 0, Body, this, 0, nullptr)) {
    WaitForSingleObject(entered.Get(), kLimitMs);
  }
  ~MtaThread() {
    SetEvent(quit.Get());
    WaitForSingleObject(thread.Get(), kLimitMs);
  }
  MtaThread(const MtaThread&) = delete;
  MtaThread& operator=(const MtaThread&) = delete;

 private:
  static DWORD WINAPI Body(void* context) {
    auto* self = static_cast<MtaThread*>(context);
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    SetEvent(self->entered.Get());
    WaitForSingleObject(self->quit.Get(), INFINITE);
    if (SUCCEEDED(joined)) CoUninitialize();
    return 0;
  }

  UniqueHandle entered;
  UniqueHandle quit;
  UniqueHandle thread;
};

TEST_F(HostContractTest, ComIsEnteredAndLeftOnlyAsTheHostsCallsAsk) {
  const long kFailed = -1;
  const ComOrder orders[] = {
      {"a playback inside the host's own COM",
       {{Do::kHostEnter, S_OK},
        {Do::kInit, 1},
        {Do::kDepth, 2},
        {Do::kInitStream, 0},
        {Do::kUninit, 0},
        {Do::kDepth, 1},
        {Do::kHostLeave, 0}}},
      // Another thread's multithreaded apartment lets this thread create COM objects without
      // having entered COM; the library must not take that for its Telvoro_Init.
      {"InitStream before Init, after the host left COM",
       {{Do::kMtaElsewhere, 0},
        {Do::kHostEnter, S_OK},
        {Do::kHostLeave, 0},
        {Do::kInitStream, kFailed, TELVORO_ERROR_OUT_OF_ORDER},
        {Do::kDepth, 0},
        {Do::kUninit, 0},
        {Do::kInit, 1},
        {Do::kDepth, 1},
        {Do::kInitStream, 0},
        {Do::kUninit, 0},
        {Do::kDepth, 0}}},
      {"a query that could not be made undoes Init, and a stray Uninit leaves the host's COM",
       {{Do::kHostEnter, S_OK},
        {Do::kInit, 1},
        {Do::kInitStreamRefused, kFailed, TELVORO_ERROR_CONNECTION},
        {Do::kDepth, 1},
        {Do::kUninit, 0},
        {Do::kDepth, 1},
        {Do::kInitStream, kFailed, TELVORO_ERROR_OUT_OF_ORDER},
        {Do::kInit, 1},
        {Do::kInitStream, 0},
        {Do::kUninit, 0},
        {Do::kDepth, 1},
        {Do::kHostLeave, 0}}},
      {"Init twice, Uninit three times",
       {{Do::kInit, 1},
        {Do::kInit, 1},
        {Do::kDepth, 2},
        {Do::kInitStream, 0},
        {Do::kUninit, 0},
        {Do::kDepth, 1},
        {Do::kUninit, 0},
        {Do::kUninit, 0},
        {Do::kDepth, 0}}},
      // Init cannot enter a multithreaded thread's COM, so Uninit must not leave it.
      {"a host in the multithreaded apartment",
       {{Do::kHostEnterMta, S_OK},
        {Do::kInit, 1},
        {Do::kInitStream, 0},
        {Do::kUninit, 0},
        {Do::kHostEnterMta, S_FALSE},
        {Do::kHostLeave, 0},
        {Do::kHostLeave, 0}}},
  };
  for (const ComOrder& order : orders) {
    SCOPED_TRACE(order.what);
    std::unique_ptr<MtaThread> elsewhere;
    int index = 0;
    for (const Step& step : order.steps) {
      SCOPED_TRACE("step " + std::to_string(++index));
      QuietOutput quiet;
      long answer = 0;
      switch (step.what) {
        case Do::kHostEnter:
          answer = CoInitialize(nullptr);
          break;
        case Do::kHostEnterMta:
          answer = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
          break;
        case Do::kHostLeave:
          CoUninitialize();
          break;
        case Do::kMtaElsewhere:
          elsewhere = std::make_unique<MtaThread>();
          break;
        case Do::kInit:
          answer = library.Init();
          break;
        case Do::kInitStream:
        case Do::kInitStreamRefused:
          answer = library.InitStream(
              streams, &count, kLoopback,
              step.what == Do::kInitStream ? server.Port() : TestStreamServer::UnusedPort());
          EXPECT_EQ(library.GetLastError(), step.lastError);
          break;
        case Do::kUninit:
          answer = library.Uninit();
          break;
        case Do::kDepth:
          answer = ComDepth();
          break;
      }
      EXPECT_EQ(answer, step.expected);
    }
    ASSERT_EQ(ComDepth(), 0) << "the order leaves the thread as it found it";
  }
}

// A thread that fails with one code while another thread fails with another: with one value for
// the process, each would read the other's.
class FailingThread {
 public:
  explicit FailingThread(TelvoroLibrary& library)
      : library(library),
        failed(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        mayRead(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread(CreateThread(nullptr, 0, Body, this, 0, nullptr)) {}
  ~FailingThread() {
    SetEvent(mayRead.Get());
    WaitForSingleObject(thread.Get(), kLimitMs);
  }
  FailingThread(const FailingThread&) = delete;
  FailingThread& operator=(const FailingThread&) = delete;

  bool WaitUntilFailed() { return WaitForSingleObject(failed.Get(), kLimitMs) == WAIT_OBJECT_0; }
  // What the thread read before its call and, once let, after it.
  int Before() const { return before; }
  int Own() {
    SetEvent(mayRead.Get());
    WaitForSingleObject(thread.Get(), kLimitMs);
    return own;
  }

 private:
  static DWORD WINAPI Body(void* context) {
    auto* self = static_cast<FailingThread*>(context);
    self->before = self->library.GetLastError();
    int slots[kMaxStreams];
    int offered = 0;
    self->library.InitStream(slots, &offered, nullptr, 1);  // no address
    SetEvent(self->failed.Get());
    WaitForSingleObject(self->mayRead.Get(), kLimitMs);
    self->own = self->library.GetLastError();
    return 0;
  }

  TelvoroLibrary& library;
  UniqueHandle failed;
  UniqueHandle mayRead;
  UniqueHandle thread;
  int before = -1;
  int own = -1;
};

TEST_F(HostContractTest, EachThreadReadsTheReasonOfItsOwnLastFailure) {
  EXPECT_EQ(library.Stop(), -1);
  FailingThread worker(library);
  ASSERT_TRUE(worker.WaitUntilFailed());
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_OUT_OF_ORDER) << "the worker failed last";
  EXPECT_EQ(library.Stop(), -1);
  EXPECT_EQ(worker.Own(), TELVORO_ERROR_BAD_ARGUMENT) << "this thread failed last";
  EXPECT_EQ(worker.Before(), TELVORO_OK) << "a thread that has made no call";
}

// A worker thread that prepares the classic playback and starts it in this thread's window, as
// a host that keeps its user interface on the main thread might: the graph would wait for the
// worker to answer messages it never gets, so the start is refused and leaves the prepared
// playback alone, which then plays in a window of the worker's own.
TEST_F(HostContractTest, AStartInAWindowOfAnotherThreadIsRefusedAndChangesNothing) {
  QuietOutput quiet;
  struct {
    int start = 0;
    int error = TELVORO_OK;
    size_t requests = 0;
    int threads = -1;
    bool childless = false;
    bool playedInOwnWindow = false;
  } worker;
  std::atomic<bool> done{false};
  std::thread other([&] {
    library.Init();
    int offered[kMaxStreams] = {};
    int offeredCount = 0;
    if (library.InitStream(offered, &offeredCount, kLoopback, server.Port()) == 0) {
      worker.start = library.Start(offered, offeredCount, host.Handle(), kWidth, kHeight);
      worker.error = library.GetLastError();
      worker.requests = server.Requests().size();
      worker.threads = ThreadsStartedIn(library.Module());
      worker.childless = host.Children().empty();
      HostWindow own(kWidth, kHeight);
      worker.playedInOwnWindow =
          library.Start(offered, offeredCount, own.Handle(), kWidth, kHeight) == 0 &&
          HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kLimitMs);
    }
    library.Uninit();
    done = true;
  });
  // This thread answers its window's messages meanwhile, as the host's main thread would.
  HostWindow::PumpUntil([&] { return done.load(); }, 3 * kLimitMs);
  other.join();
  EXPECT_EQ(worker.start, -1);
  EXPECT_EQ(worker.error, TELVORO_ERROR_WRONG_THREAD);
  EXPECT_EQ(worker.requests, 1u) << "only the query reached the server";
  EXPECT_EQ(worker.threads, 0);
  EXPECT_TRUE(worker.childless);
  EXPECT_TRUE(worker.playedInOwnWindow);
}

// A message-only window of the test's thread that counts the events posted to it, all of which
// must say that the whole playback ended.
class EndedEvents {
 public:
  EndedEvents() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = Receive;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TelvoroEndedEvents";
    RegisterClassW(&windowClass);
    window = CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~EndedEvents() { DestroyWindow(window); }
  EndedEvents(const EndedEvents&) = delete;
  EndedEvents& operator=(const EndedEvents&) = delete;

  HWND Handle() const { return window; }
  int count = 0;

 private:
  static LRESULT CALLBACK Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<EndedEvents*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != kNotifyMessage || self == nullptr) {
      return DefWindowProcW(window, message, wParam, lParam);
    }
    EXPECT_EQ(wParam, static_cast<WPARAM>(TELVORO_EVENT_PLAYBACK_ENDED));
    EXPECT_EQ(lParam, -1);
    ++self->count;
    return 0;
  }

  HWND window = nullptr;
};

struct Ending {
  const char* what;
  bool byUninit;
};

// The host's window goes while two streams play: the graph stops at once and the host hears of
// it; the host's own teardown afterwards works as after any playback.
TEST_F(HostContractTest, DestroyingTheHostsWindowStopsThePlaybackAndTellsTheHost) {
  const Ending endings[] = {{"then Stop", false}, {"then Uninit", true}};
  ASSERT_EQ(library.Init(), 1);
  // One playback first, so that the threads Wine starts for its first graph are there already.
  ASSERT_EQ(InitStream(), 0);
  ASSERT_EQ(library.Start(streams, count, host.Handle(), kWidth, kHeight), 0);
  ASSERT_TRUE(StopWhenRunning());
  HostWindow::PumpUntil([&] { return host.Children().empty(); }, kLimitMs);
  EndedEvents events;
  ASSERT_EQ(library.SetNotifyWindow(events.Handle(), kNotifyMessage), 0);
  const ProcessCounters before = CountProcess();
  int connections = 2;
  int graphs = 0;

  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    events.count = 0;
    auto owner = std::make_unique<HostWindow>(kWidth * 2, kHeight);
    ASSERT_EQ(InitStream(), 0);
    ASSERT_EQ(library.Start(streams, count, owner->Handle(), kWidth * 2, kHeight), 0);
    ASSERT_TRUE(HostWindow::PumpUntil(
        [&] { return Stats(0).lastFrameNumber >= 5 && Stats(1).lastFrameNumber >= 5; }, kLimitMs));

    // Destroying a visible top-level window takes about 2 s here; the library's part begins
    // once it is gone.
    owner.reset();
    const DWORD destroyedAt = GetTickCount();
    ASSERT_TRUE(HostWindow::PumpUntil([&] { return events.count > 0; }, kLimitMs));
    const DWORD took = GetTickCount() - destroyedAt;
    std::printf("[ figure   ] PLAYBACK_ENDED %lu ms after the host's window was destroyed\n",
                static_cast<unsigned long>(took));
    EXPECT_LT(took, 1000u);
    const unsigned long long delivered[] = {Stats(0).framesDelivered, Stats(1).framesDelivered};
    const unsigned long long received[] = {Stats(0).packetsReceived, Stats(1).packetsReceived};
    HostWindow::Pump(1000);
    EXPECT_EQ(events.count, 1);
    for (int stream = 0; stream < 2; ++stream) {
      SCOPED_TRACE(stream);
      EXPECT_EQ(Stats(stream).framesDelivered, delivered[stream]) << "a frame after the event";
      // The connection ended with the graph: the server's packets are not read and dropped.
      EXPECT_EQ(Stats(stream).packetsReceived, received[stream]) << "a packet after the event";
    }

    {
      QuietOutput quiet;
      if (ending.byUninit) {
        EXPECT_EQ(library.Uninit(), 0);
        ASSERT_EQ(library.Init(), 1);
      } else {
        EXPECT_EQ(library.Stop(), 0);
      }
    }
    HostWindow::Pump(200);
    EXPECT_EQ(events.count, 1) << "nothing told for the host's own teardown";
    EXPECT_EQ(ThreadsStartedIn(library.Module()), 0);
    connections += 2;
    EXPECT_TRUE(server.WaitForClientCloses(connections, 2000));
    EXPECT_TRUE(
        HostWindow::PumpUntil([&] { return CountProcess().threads <= before.threads; }, kLimitMs))
        << CountProcess().threads << " threads, " << before.threads << " before";
    ++graphs;
    ProcessCounters after = CountProcess();
    for (const auto& kind : after.handles) {
      // Wine's filter mapper keeps registry keys open, and each graph manager one event; Wine
      // makes the odd event or mutex of its own at times (seen: one more of either).
      if (kind.first == "Key") continue;
      const int allowed = (before.handles.count(kind.first) ? before.handles.at(kind.first) : 0) +
                          2 + (kind.first == "Event" ? graphs : 0);
      EXPECT_LE(kind.second, allowed) << kind.first << " handles";
    }
  }
}

}  // namespace
