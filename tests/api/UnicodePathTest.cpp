/*
 * The tests play a stream from an in-process server, save snapshots and recordings of it, and
 * check the files on disk or the error codes. Each of the first two tests runs one body for both
 * ways of playing, reaching the library through a table of callables. The fixture scripts the
 * server before a test asks it for streams, and a test stops its playback before it ends. Paths
 * registered along the way are deleted afterwards, and the folder goes last.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/QuietLibraryTest.h"
#include "tests/api/TelvoroLibrary.h"
#include "tests/record/AviFileReader.h"
#include "tools/stream_server/TestStreamServer.h"

// Snapshots and recordings into a folder whose name no single-byte code page holds whole
// ("Zoë" and Cyrillic), through the wide functions of both families; the wide functions refuse
// what their ANSI twins refuse, with the same codes; and an ANSI path is read in the ANSI code
// page, so it names the same file as the wide path of the same text.

namespace {

// At three bytes a pixel a row takes 480 bytes, a multiple of four, so the bitmap's rows need no
// padding and its size is a plain product.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kLimitMs = 15000;
const char kLoopback[] = "127.0.0.1";

// A file that is missing, empty or unreadable gives an empty vector, which the caller's size or
// validity check then reports.
std::vector<uint8_t> ReadWideFile(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  // Sharing for reading only makes the open fail while another handle still has write access, so a
  // recording must be stopped before it is read.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(GetFileSize(file, nullptr));
  DWORD read = 0;
  if (!bytes.empty() &&
      !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
    read = 0;
  }
  bytes.resize(read);
  CloseHandle(file);
  return bytes;
}

bool WideFileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The caller makes sure that at + 3 lies inside the bytes. The top byte is widened to unsigned
// before its shift, since 0x80 or more would not fit a signed int there. A0 00 00 00 gives 160.
int32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                              static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// The wide calls of one family: the classic playback's, or those of a playback by handle.
struct Family {
  const char* name;
  std::function<int(TelvoroLibrary&, TelvoroPlayback, int, const wchar_t*)> snapshot;
  std::function<int(TelvoroLibrary&, TelvoroPlayback, int, const wchar_t*)> record;
  std::function<int(TelvoroLibrary&, TelvoroPlayback, int)> stopRecording;
};

// The classic functions take no handle, so these callables ignore the playback they are given.
const Family kClassic = {
    "classic",
    [](TelvoroLibrary& l, TelvoroPlayback, int s, const wchar_t* p) {
      return l.SaveSnapshotW(s, p);
    },
    [](TelvoroLibrary& l, TelvoroPlayback, int s, const wchar_t* p) {
      return l.StartRecordingW(s, p);
    },
    [](TelvoroLibrary& l, TelvoroPlayback, int s) { return l.StopRecording(s); }};

const Family kByHandle = {
    "by handle",
    [](TelvoroLibrary& l, TelvoroPlayback h, int s, const wchar_t* p) {
      return l.SavePlaybackSnapshotW(h, s, p);
    },
    [](TelvoroLibrary& l, TelvoroPlayback h, int s, const wchar_t* p) {
      return l.StartPlaybackRecordingW(h, s, p);
    },
    [](TelvoroLibrary& l, TelvoroPlayback h, int s) { return l.StopPlaybackRecording(h, s); }};

class UnicodePathTest : public QuietLibraryTest {
 protected:
  void SetUp() override {
    QuietLibraryTest::SetUp();
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    // The temporary path already ends in a backslash. The process id keeps test programs that run
    // at the same time out of each other's folder.
    folder = std::wstring(temporary) + L"telvoro-" + std::to_wstring(GetCurrentProcessId()) +
             L"-Zo\u00EB-\u0417\u043E\u044F";
    // The name is the same for each test of one process, so a folder left by an earlier test is
    // accepted.
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    // Stream 0 is the only one offered, which makes stream 9 a number that is not played.
    const std::vector<StreamRecord> records = VideoRecords({0}, kWidth, kHeight);
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(StartScript(records, kWidth, kHeight, 3000, 40, false));
  }

  void TearDown() override {
    QuietLibraryTest::TearDown();
    // Files go first because RemoveDirectoryW takes only an empty folder. Results are ignored, as
    // a test that stopped early may not have made its files.
    for (const std::wstring& path : paths) DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
  }

  // The path is noted before the file exists, so it is cleaned up even when an assertion ends the
  // test. The caller gets a copy, which later additions to the list cannot invalidate.
  std::wstring PathFor(const wchar_t* name) {
    paths.push_back(folder + L"\\" + name);
    return paths.back();
  }

  // Plays stream 0 in the family's playback until it has delivered a frame; the handle, or 0
  // for the classic playback.
  TelvoroPlayback Play(const Family& family) {
    int offered[TELVORO_MAX_STREAMS] = {};
    int count = 0;
    TelvoroPlayback playback = 0;
    // The family is recognised by its address, so callers must pass kClassic itself and not a
    // copy.
    if (&family == &kClassic) {
      EXPECT_EQ(library.InitStream(offered, &count, kLoopback, server.Port()), 0);
      EXPECT_EQ(library.Start(offered, count, host.Handle(), kWidth, kHeight), 0);
    } else {
      EXPECT_EQ(library.OpenPlayback(kLoopback, server.Port(), offered, &count, &playback), 0);
      EXPECT_EQ(library.StartPlayback(playback, offered, count, host.Handle(), kWidth, kHeight), 0);
    }
    EXPECT_TRUE(HostWindow::PumpUntil([&] { return Delivered(playback, 0) >= 10; }, kLimitMs));
    return playback;
  }

  // Handle 0 selects the classic call. Statistics that cannot be read count as 0 frames, so a wait
  // on this number simply goes on.
  uint64_t Delivered(TelvoroPlayback playback, int stream) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    const int read = playback == 0 ? library.GetStreamStats(stream, &stats)
                                   : library.GetPlaybackStreamStats(playback, stream, &stats);
    return read == 0 ? stats.framesDelivered : 0;
  }

  void StopPlaying(TelvoroPlayback playback) {
    if (playback == 0) {
      EXPECT_TRUE(HostWindow::PumpUntil([&] { return library.Stop() == 0; }, kLimitMs));
    } else {
      EXPECT_EQ(library.ClosePlayback(playback), 0);
    }
  }

  TestStreamServer server;
  HostWindow host{kWidth, kHeight};
  std::wstring folder;
  std::vector<std::wstring> paths;
};

TEST_F(UnicodePathTest, SnapshotsAndRecordingsGoIntoAFolderNamedInUnicode) {
  for (const Family* family : {&kClassic, &kByHandle}) {
    SCOPED_TRACE(family->name);
    const TelvoroPlayback playback = Play(*family);
    const std::wstring snapshot = PathFor(family == &kClassic ? L"snap-\u00EB.bmp" : L"snap.bmp");
    const std::wstring recording = PathFor(family == &kClassic ? L"rec-\u00EB.avi" : L"rec.avi");

    ASSERT_EQ(family->snapshot(library, playback, 0, snapshot.c_str()), 0)
        << library.GetLastError();
    ASSERT_EQ(family->record(library, playback, 0, recording.c_str()), 0) << library.GetLastError();
    // Counted after the recording has started, so the ten further frames waited for fall within it
    // and the index can be expected to hold at least ten.
    const uint64_t from = Delivered(playback, 0);
    ASSERT_TRUE(
        HostWindow::PumpUntil([&] { return Delivered(playback, 0) >= from + 10; }, kLimitMs));
    ASSERT_EQ(family->stopRecording(library, playback, 0), 0);
    StopPlaying(playback);

    const std::vector<uint8_t> bitmap = ReadWideFile(snapshot);
    // 14 bytes of file header, 40 of info header and 160 * 120 * 3 = 57600 of pixels make 57654.
    // This must hold before the header bytes below are indexed.
    ASSERT_EQ(bitmap.size(), 14u + 40u + kWidth * kHeight * 3);
    EXPECT_EQ(bitmap[0], 'B');
    EXPECT_EQ(bitmap[1], 'M');
    // The width follows the 14-byte file header and the info header's own 4-byte size field.
    EXPECT_EQ(Le32(bitmap, 18), kWidth);
    EXPECT_FALSE(WideFileExists(snapshot + L".part"));
    const std::vector<uint8_t> avi = ReadWideFile(recording);
    const AviFileReader file(avi);
    ASSERT_TRUE(file.valid) << file.problem;
    EXPECT_GE(file.indexed.size(), 10u);
  }
}

struct Refusal {
  const char* what;
  int stream;
  const wchar_t* path;  // null: a null path
  bool recording;
  int expected;
};

// The same refusals and codes as the ANSI functions, in both families; nothing is left behind
// where a file could not be made.
TEST_F(UnicodePathTest, TheWideFunctionsRefuseWhatTheAnsiOnesRefuseWithTheSameCodes) {
  // Kept in a variable because the table below holds pointers into its text.
  const std::wstring missing = folder + L"\\no-such-\u00EB\\file";
  const Refusal refusals[] = {
      {"a null snapshot path", 0, nullptr, false, TELVORO_ERROR_BAD_ARGUMENT},
      {"a null recording path", 0, nullptr, true, TELVORO_ERROR_BAD_ARGUMENT},
      {"an empty recording path", 0, L"", true, TELVORO_ERROR_BAD_ARGUMENT},
      {"a snapshot of a stream not played", 9, L"x.bmp", false, TELVORO_ERROR_STREAM_NOT_OFFERED},
      {"a recording of a stream not played", 9, L"x.avi", true, TELVORO_ERROR_STREAM_NOT_OFFERED},
      {"a snapshot into a missing folder", 0, missing.c_str(), false, TELVORO_ERROR_SYSTEM},
      {"a recording into a missing folder", 0, missing.c_str(), true, TELVORO_ERROR_SYSTEM},
  };
  for (const Family* family : {&kClassic, &kByHandle}) {
    SCOPED_TRACE(family->name);
    const TelvoroPlayback playback = Play(*family);
    for (const Refusal& refusal : refusals) {
      const auto call = refusal.recording ? family->record : family->snapshot;
      EXPECT_EQ(call(library, playback, refusal.stream, refusal.path), -1) << refusal.what;
      // Read straight after the refused call, before another call can change the code.
      EXPECT_EQ(library.GetLastError(), refusal.expected) << refusal.what;
    }
    EXPECT_FALSE(WideFileExists(missing));
    StopPlaying(playback);
  }
  EXPECT_EQ(library.SavePlaybackSnapshotW(12345, 0, L"x.bmp"), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT) << "an unknown handle";
  EXPECT_EQ(library.StartPlaybackRecordingW(12345, 0, L"x.avi"), -1);
  EXPECT_EQ(library.GetLastError(), TELVORO_ERROR_BAD_ARGUMENT) << "an unknown handle";
}

// Where the ANSI code page has the letter (Windows-1252 has ë at 0xEB), the ANSI path of the
// same text names the same file: it is widened from that code page, not taken as UTF-8.
TEST_F(UnicodePathTest, AnAnsiPathIsReadInTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  wchar_t temporary[MAX_PATH];
  GetTempPathW(MAX_PATH, temporary);
  char ansiTemporary[MAX_PATH];
  GetTempPathA(MAX_PATH, ansiTemporary);
  // The dot ends the hex escape, which would otherwise take in further hex digits.
  const std::string name = "telvoro-" + std::to_string(GetCurrentProcessId()) + "-Zo\xEB.bmp";
  const std::wstring wide = std::wstring(temporary) + L"telvoro-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-Zo\u00EB.bmp";
  // This file lies directly in the temporary folder, because code page 1252 has no Cyrillic for
  // the fixture's folder name. It is therefore registered by hand for deletion.
  paths.push_back(wide);
  const TelvoroPlayback playback = Play(kClassic);
  ASSERT_EQ(library.SaveSnapshot(0, (std::string(ansiTemporary) + name).c_str()), 0);
  StopPlaying(playback);
  EXPECT_TRUE(WideFileExists(wide));
}

}  // namespace
