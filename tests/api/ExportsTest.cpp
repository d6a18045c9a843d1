#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/TestStreamServer.h"

// The exports without a picture: lookup, COM, the query exchange, refused and out-of-order
// calls, and a start exchange that fails. Playback itself is in PlaybackTest.cpp.

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A slot that still holds this value has not been written. Zero would not do, since a successful
// InitStream writes zeros to the slots it has no stream for.
constexpr int kUntouched = 0x5A5A5A5A;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
const char kLoopback[] = "127.0.0.1";

class ExportsTest : public testing::Test {
 protected:
  // One owner window for every case: destroying a top-level window takes about 2 s here.
  static HWND Owner() {
    static HostWindow owner(kWidth, kHeight);
    return owner.Handle();
  }

  void SetUp() override {
    ASSERT_NE(library.Module(), nullptr) << "Telvoro.dll did not load";
    ASSERT_NE(Owner(), nullptr);
    for (int& slot : streams) slot = kUntouched;
  }

  // InitStream with the output slots, its standard output split into lines.
  int InitStream(const char* address, int port, std::vector<std::string>* lines) {
    // Googletest allows one capture of standard output at a time, so a caller must end its own
    // capture before calling this.
    CaptureStdout();
    const int result = library.InitStream(streams, &count, address, port);
    *lines = Lines(GetCapturedStdout());
    return result;
  }

  bool SlotsUntouched() const {
    if (count != kUntouched) return false;
    for (int slot : streams) {
      if (slot != kUntouched) return false;
    }
    return true;
  }

  // Calls Stop until the control thread has raised `running` and the playback stops.
  bool StopWithin(DWORD milliseconds) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. The loop sleeps without pumping messages; its one caller has started a playback
    // with no streams.
    const DWORD start = GetTickCount();
    while (library.Stop() != 0) {
      if (GetTickCount() - start > milliseconds) return false;
      Sleep(10);
    }
    return true;
  }

  TelvoroLibrary& library = TelvoroLibrary::Get();
  TestStreamServer server;
  int streams[kMaxStreams];
  int count = kUntouched;
};

struct ExportEntry {
  const char* name;
  WORD ordinal;
};

TEST_F(ExportsTest, EachFunctionIsExportedByNameAndAtItsOrdinal) {
  const ExportEntry exports[] = {{"Telvoro_Init", 2},
                                 {"Telvoro_InitStream", 3},
                                 {"Telvoro_Start", 4},
                                 {"Telvoro_Stop", 5},
                                 {"Telvoro_Uninit", 6},
                                 {"Telvoro_SetSize", 7},
                                 {"Telvoro_GetLastError", 8},
                                 {"Telvoro_GetStreamStats", 9},
                                 {"Telvoro_SetNotifyWindow", 10},
                                 {"Telvoro_SaveSnapshot", 11},
                                 {"Telvoro_StartRecording", 12},
                                 {"Telvoro_StopRecording", 13},
                                 {"Telvoro_OpenPlayback", 14},
                                 {"Telvoro_StartPlayback", 15},
                                 {"Telvoro_ResizePlayback", 16},
                                 {"Telvoro_StopPlayback", 17},
                                 {"Telvoro_ClosePlayback", 18},
                                 {"Telvoro_GetPlaybackStreamStats", 19},
                                 {"Telvoro_SavePlaybackSnapshot", 20},
                                 {"Telvoro_SetPlaybackNotifyWindow", 21},
                                 {"Telvoro_StartPlaybackRecording", 22},
                                 {"Telvoro_StopPlaybackRecording", 23},
                                 {"Telvoro_SetPlaybackReconnect", 24},
                                 {"Telvoro_SetPlaybackStreamMute", 25},
                                 {"Telvoro_SetPlaybackStreamVolume", 26},
                                 {"Telvoro_GetPlaybackStreamSound", 27},
                                 {"Telvoro_SetPlaybackFrameCallback", 28},
                                 {"Telvoro_GetPlaybackSnapshotSize", 29},
                                 {"Telvoro_CopyPlaybackSnapshot", 30},
                                 {"Telvoro_SaveSnapshotW", 31},
                                 {"Telvoro_StartRecordingW", 32},
                                 {"Telvoro_SavePlaybackSnapshotW", 33},
                                 {"Telvoro_StartPlaybackRecordingW", 34},
                                 {"Telvoro_GetPlaybackState", 35},
                                 {"Telvoro_SetPlaybackKeepAspect", 36}};
  for (const ExportEntry& entry : exports) {
    SCOPED_TRACE(entry.name);
    FARPROC byName = library.ByName(entry.name);
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(byName, library.ByOrdinal(entry.ordinal));
  }
  EXPECT_EQ(library.ByOrdinal(1), nullptr);
  EXPECT_EQ(library.ByOrdinal(37), nullptr);
}

// CoInitialize answers S_OK first and S_FALSE on the nested call, and Init turns both into 1.
// S_FALSE still counts as an entry, so it takes two Uninits to balance them, and the third has
// nothing left to leave.
TEST_F(ExportsTest, InitAndUninitAnswerTheSameWhateverComSays) {
  EXPECT_EQ(library.Init(), 1);
  EXPECT_EQ(library.Init(), 1);  // COM answers S_FALSE this time
  EXPECT_EQ(library.Uninit(), 0);
  EXPECT_EQ(library.Uninit(), 0);
  EXPECT_EQ(library.Uninit(), 0);  // COM is not entered any more
}

TEST_F(ExportsTest, RefusedConnectionLeavesTheSlotsAndComAndARetrySucceeds) {
  ASSERT_EQ(library.Init(), 1);
  std::vector<std::string> lines;
  EXPECT_EQ(InitStream(kLoopback, TestStreamServer::UnusedPort(), &lines), -1);
  const std::vector<std::string> expected = {"connect error", "release telvoro",
                                             "Could not create filter HRESULT 0x00000001"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(SlotsUntouched());

  // The library has undone the host's Telvoro_Init: COM is entered afresh.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // Balances the probe above, which would have answered S_FALSE had the thread still been in COM.
  CoUninitialize();

  server.SetQueryScript(QueryScript(VideoRecords({0, 1}, kWidth, kHeight)));
  // The failed attempt used up the first Init, so the retry needs one of its own.
  ASSERT_EQ(library.Init(), 1);
  EXPECT_EQ(InitStream(kLoopback, server.Port(), &lines), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(library.Uninit(), 0);
}

struct OfferCase {
  std::vector<int8_t> offered;
  std::vector<std::string> lines;
  std::vector<int> slots;
};

// Stream numbers are signed bytes on the way in and ints in the slots, so -2 must come back as -2
// and not as 254. Slots past the offered count are set to 0: three streams give 7, -2, 3 and five
// zeros.
TEST_F(ExportsTest, OfferedStreamsArePrintedAndWrittenToTheSlots) {
  const OfferCase cases[] = {
      {{0, 1}, {"we have 2 streamnum", "stream num=0 ", "stream num=1 "}, {0, 1, 0, 0, 0, 0, 0, 0}},
      {{7, -2, 3},
       {"we have 3 streamnum", "stream num=7 ", "stream num=-2 ", "stream num=3 "},
       {7, -2, 3, 0, 0, 0, 0, 0}},
  };
  for (const OfferCase& offer : cases) {
    SCOPED_TRACE(offer.lines.front());
    server.SetQueryScript(QueryScript(VideoRecords(offer.offered, kWidth, kHeight)));
    // Without this the zeros written for the previous case could pass for zeros written by this
    // one.
    for (int& slot : streams) slot = kUntouched;
    ASSERT_EQ(library.Init(), 1);
    std::vector<std::string> lines;
    EXPECT_EQ(InitStream(kLoopback, server.Port(), &lines), 0);
    EXPECT_EQ(lines, offer.lines);
    EXPECT_EQ(count, static_cast<int>(offer.offered.size()));
    EXPECT_EQ(std::vector<int>(streams, streams + kMaxStreams), offer.slots);
    EXPECT_EQ(library.Uninit(), 0);
  }
}

struct BadInitStream {
  const char* what;
  bool nullStreams;
  bool nullCount;
  const char* address;
};

TEST_F(ExportsTest, InitStreamWithBadArgumentsAsksNothingAndWritesNothing) {
  server.SetQueryScript(QueryScript(VideoRecords({0, 1}, kWidth, kHeight)));
  const BadInitStream cases[] = {
      {"null stream slots", true, false, kLoopback},
      {"null count slot", false, true, kLoopback},
      {"null address", false, false, nullptr},
      {"twenty characters", false, false, "127.0.0.1..........."},
  };
  ASSERT_EQ(library.Init(), 1);
  for (const BadInitStream& bad : cases) {
    SCOPED_TRACE(bad.what);
    CaptureStdout();
    EXPECT_EQ(library.InitStream(bad.nullStreams ? nullptr : streams,
                                 bad.nullCount ? nullptr : &count, bad.address, server.Port()),
              -1);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(SlotsUntouched());
  }
  // The server is listening on the port that was passed, so an empty list shows that the arguments
  // were refused before any connection was used.
  EXPECT_TRUE(server.Requests().empty());

  // Nineteen characters are taken and reach the exchange, which cannot connect with them.
  std::vector<std::string> lines;
  // This failure comes from the connection and not from the arguments, so it also undoes the Init
  // above; that is why the test ends without an Uninit.
  EXPECT_EQ(InitStream("127.0.0.1..........", server.Port(), &lines), -1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "connect error");
  EXPECT_TRUE(SlotsUntouched());
}

TEST_F(ExportsTest, CallsOutOfOrderReturnMinusOneAndChangeNothing) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  server.SetQueryScript(QueryScript(records));
  server.SetStartScript(StartScript(records, kWidth, kHeight, 0, 0, false));
  ASSERT_EQ(library.Init(), 1);
  int chosen[kMaxStreams] = {0, 1};

  EXPECT_EQ(library.Start(chosen, 0, Owner(), kWidth, kHeight), -1) << "before InitStream";
  EXPECT_EQ(library.Stop(), -1) << "before InitStream";
  EXPECT_EQ(library.SetSize(kWidth, kHeight), 0) << "before InitStream";

  std::vector<std::string> lines;
  ASSERT_EQ(InitStream(kLoopback, server.Port(), &lines), 0);
  // A null array is refused even when the count is 0, whereas a valid array with count 0 is
  // accepted further down.
  EXPECT_EQ(library.Start(nullptr, 0, Owner(), kWidth, kHeight), -1);
  EXPECT_EQ(library.Start(chosen, -1, Owner(), kWidth, kHeight), -1);
  // The count must be refused before the array is read, since chosen holds just kMaxStreams
  // elements.
  EXPECT_EQ(library.Start(chosen, kMaxStreams + 1, Owner(), kWidth, kHeight), -1);
  EXPECT_EQ(library.SetSize(kWidth, kHeight), 0) << "before Start";
  EXPECT_EQ(server.Requests().size(), 1u) << "only the query reached the server";

  // None of that spoilt the prepared playback: a start with no streams runs the graph.
  ASSERT_EQ(library.Start(chosen, 0, Owner(), kWidth, kHeight), 0);
  EXPECT_EQ(library.Start(chosen, 0, Owner(), kWidth, kHeight), -1) << "second Start";
  // The query and the first Start make two, so the second Start was refused before it sent
  // anything.
  EXPECT_EQ(server.Requests().size(), 2u);
  int again[kMaxStreams];
  int againCount = kUntouched;
  EXPECT_EQ(library.InitStream(again, &againCount, kLoopback, server.Port()), -1)
      << "InitStream while a playback runs";
  EXPECT_EQ(againCount, kUntouched);
  // Stop is repeated because Start returns before the control thread has the graph running, and
  // until then Stop answers -1.
  EXPECT_TRUE(StopWithin(5000));
  EXPECT_EQ(library.Stop(), -1) << "second Stop";
  // A stopped playback cannot be started again; it takes a new InitStream.
  EXPECT_EQ(library.Start(chosen, 0, Owner(), kWidth, kHeight), -1) << "Start after Stop";
  EXPECT_EQ(library.SetSize(kWidth, kHeight), 0) << "after Stop";
  EXPECT_EQ(library.Uninit(), 0);
}

TEST_F(ExportsTest, FailedStartExchangeStartsNothingAndStopRefuses) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  server.SetQueryScript(QueryScript(records));
  // The query gets its normal reply, but the start connection is closed without one, so InitStream
  // succeeds and the failure falls in Start.
  server.SetStartScript(ServerScript().Close());
  ASSERT_EQ(library.Init(), 1);
  std::vector<std::string> lines;
  ASSERT_EQ(InitStream(kLoopback, server.Port(), &lines), 0);

  int chosen[kMaxStreams] = {0, 1};
  CaptureStdout();
  EXPECT_EQ(library.Start(chosen, 2, Owner(), kWidth, kHeight), -1);
  const std::string startOutput = GetCapturedStdout();
  // The exchange comes before rendering, so its failure must not be reported as a rendering one.
  EXPECT_EQ(startOutput.find("render error"), std::string::npos);
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(ThreadsStartedIn(library.Module()), 0) << "no control thread, no receive thread";
  EXPECT_EQ(library.Stop(), -1);

  // Uninit takes down what is left: the filter and the graph.
  CaptureStdout();
  EXPECT_EQ(library.Uninit(), 0);
  // There is no "delete stream" line, unlike after a failed rendering, because the exchange failed
  // before any stream was made.
  const std::vector<std::string> expected = {"release telvoro", "stop ok"};
  EXPECT_EQ(Lines(GetCapturedStdout()), expected);
}

TEST_F(ExportsTest, AStreamThatCannotBeRenderedFailsStartAndUninitRemovesWhatWasRendered) {
  // Stream 0 renders; stream 1 has a subtype that no filter takes.
  std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
  // XOR with a nonzero value is certain to change the subtype. Both scripts below are built from
  // the altered records, so the query and the start reply agree.
  records[1].mediaType.subtype.data1 ^= 0x5A5A5A5A;
  server.SetQueryScript(QueryScript(records));
  server.SetStartScript(StartScript(records, kWidth, kHeight, 0, 0, false));
  ASSERT_EQ(library.Init(), 1);
  std::vector<std::string> lines;
  ASSERT_EQ(InitStream(kLoopback, server.Port(), &lines), 0);

  int chosen[kMaxStreams] = {0, 1};
  CaptureStdout();
  EXPECT_EQ(library.Start(chosen, 2, Owner(), kWidth, kHeight), -1);
  EXPECT_EQ(GetCapturedStdout(), "render error") << "no line end";
  EXPECT_EQ(library.Stop(), -1) << "no control thread was started";

  // The renderer of stream 0 stayed in the graph until now.
  CaptureStdout();
  EXPECT_EQ(library.Uninit(), 0);
  lines = WithoutStreamingLines(Lines(GetCapturedStdout()));
  // Three fixed lines, at least one removed filter and the closing line make five. The number of
  // filters is left open, since rendering may add more than the renderer itself.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "release telvoro");
  EXPECT_EQ(lines[1], "delete stream");
  // Both streams are deleted although only the first was rendered.
  EXPECT_EQ(lines[2], "delete stream");
  for (size_t line = 3; line + 1 < lines.size(); ++line) {
    // rfind with position 0 can match only at the start of the line, so this tests for the prefix.
    EXPECT_EQ(lines[line].rfind("remove filter ", 0), 0u) << lines[line];
  }
  EXPECT_EQ(lines.back(), "stop ok");
  EXPECT_EQ(ThreadsStartedIn(library.Module()), 0);
}

}  // namespace
