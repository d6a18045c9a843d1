#include <gtest/gtest.h>

#include <objbase.h>

#include <functional>
#include <string>
#include <vector>

#include "net/StreamProtocol.h"
#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/hosting/LinkedHost.h"
#include "tests/api/hosting/LoadedTelvoro.h"
#include "tools/stream_server/TestStreamServer.h"

// The hosting guide's hosts, run as an integrator's program runs them: the C host linked with
// the import library, and the C++ host that loads the DLL and looks the functions up by name and
// by ordinal. Each plays the in-process test server's two streams in a window of the test's own.
// Also the guide's account of which failures of Telvoro_InitStream have left COM.

static_assert(TELVORO_MAX_STREAMS == kMaxStreams, "the header's stream slots");
static_assert(TELVORO_MAX_ADDRESS_LENGTH == kMaxAddressLength, "the header's address length");

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kPlayMs = 2000;
const char kLoopback[] = "127.0.0.1";
const char kTwentyCharacters[] = "127.0.0.1...........";

using Play = std::function<int(HWND, const char* address, int port)>;

struct Host {
  const char* what;
  Play play;
};

int PlayLoaded(LoadedTelvoro::Lookup lookup, HWND window, const char* address, int port) {
  const LoadedTelvoro telvoro(lookup);
  if (!telvoro.Loaded()) return -2;
  return PlayWithLoadedLibrary(telvoro, window, kWidth, kHeight, address, port, kPlayMs);
}

std::vector<Host> Hosts() {
  return {
      {"C, import library",
       [](HWND window, const char* address, int port) {
         return PlayWithImportLibrary(window, kWidth, kHeight, address, port, kPlayMs);
       }},
      {"C++, by name",
       [](HWND window, const char* address, int port) {
         return PlayLoaded(LoadedTelvoro::Lookup::kByName, window, address, port);
       }},
      {"C++, by ordinal",
       [](HWND window, const char* address, int port) {
         return PlayLoaded(LoadedTelvoro::Lookup::kByOrdinal, window, address, port);
       }},
  };
}

class HostingExamplesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(host.Handle(), nullptr);
    ASSERT_EQ(ComDepth(), 0);
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(StartScript(records, kWidth, kHeight, 150, 40, false));
  }

  TestStreamServer server;
  HostWindow host{kWidth * 2, kHeight * 2};
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
};

// The host uses COM itself too: the library's entering and leaving must leave that alone.
TEST_F(HostingExamplesTest, EachHostPlaysTheOfferedStreamsAndStops) {
  for (const Host& each : Hosts()) {
    SCOPED_TRACE(each.what);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    CaptureStdout();
    const int stopped = each.play(host.Handle(), kLoopback, server.Port());
    const std::vector<std::string> lines = WithoutStreamingLines(Lines(GetCapturedStdout()));
    EXPECT_EQ(stopped, 0) << "Telvoro_Stop found the graph running";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "we have 2 streamnum");
    EXPECT_EQ(lines.back(), "stop ok");
    EXPECT_EQ(ComDepth(), 1);
    CoUninitialize();
  }
}

TEST_F(HostingExamplesTest, EachHostLeavesItsOwnComAloneWhenInitStreamFails) {
  struct Failure {
    const char* what;
    const char* address;
    bool refused;
  };
  const Failure failures[] = {{"refused connection", kLoopback, true},
                              {"address too long", kTwentyCharacters, false}};
  for (const Host& each : Hosts()) {
    for (const Failure& failure : failures) {
      SCOPED_TRACE(std::string(each.what) + ", " + failure.what);
      const int port = failure.refused ? TestStreamServer::UnusedPort() : server.Port();
      ASSERT_EQ(CoInitialize(nullptr), S_OK);
      CaptureStdout();
      EXPECT_EQ(each.play(host.Handle(), failure.address, port), -1);
      GetCapturedStdout();
      EXPECT_EQ(ComDepth(), 1);
      CoUninitialize();
    }
  }
}

// The guide's table: after a failure for which the server could not be asked COM has been
// left; after the others the thread is still in it and the host calls Telvoro_Uninit.
TEST_F(HostingExamplesTest, OnlyAQueryThatCouldNotBeMadeLeavesComWhenInitStreamFails) {
  struct Failure {
    const char* what;
    const char* address;
    int port;
    bool comLeft;
  };
  TestStreamServer silent;
  silent.SetQueryScript(ServerScript().Close());
  const Failure failures[] = {
      {"refused connection", kLoopback, TestStreamServer::UnusedPort(), true},
      {"connection closed without a reply", kLoopback, silent.Port(), true},
      {"address too long", kTwentyCharacters, silent.Port(), false},
      {"null address", nullptr, silent.Port(), false},
  };
  int streams[TELVORO_MAX_STREAMS];
  int count = 0;
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    Telvoro_Init();
    CaptureStdout();
    EXPECT_EQ(Telvoro_InitStream(streams, &count, failure.address, failure.port), -1);
    GetCapturedStdout();
    EXPECT_EQ(ComDepth(), failure.comLeft ? 0 : 1);
    if (!failure.comLeft) Telvoro_Uninit();
  }

  // A playback that still runs refuses a new Telvoro_InitStream and keeps COM. Leaving COM to
  // count would take the running graph's apartment away, so this only asks.
  Telvoro_Init();
  CaptureStdout();
  ASSERT_EQ(Telvoro_InitStream(streams, &count, kLoopback, server.Port()), 0);
  ASSERT_EQ(Telvoro_Start(streams, count, host.Handle(), kWidth, kHeight), 0);
  EXPECT_EQ(Telvoro_InitStream(streams, &count, kLoopback, server.Port()), -1);
  const HRESULT stillIn = CoInitialize(nullptr);
  CoUninitialize();
  EXPECT_EQ(stillIn, S_FALSE);
  Telvoro_Uninit();
  GetCapturedStdout();
  EXPECT_EQ(ComDepth(), 0);
}

}  // namespace
