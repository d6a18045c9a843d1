#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tools/stream_server/TestStreamServer.h"

// A host whose standard output is a pipe with a 4 KiB buffer that nobody reads, as a launcher
// that captures a program's output and never drains it: two streams at 25 frames a second
// keep playing, Telvoro_Stop and Telvoro_Uninit return promptly, and once the pipe is drained
// the lines read show what was dropped and end with the teardown. The host is the program
// telvoro-stalled-host beside this one; the stream server runs here.

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kPipeBytes = 4096;
constexpr double kPromptMs = 1000;  // the bound the library promises for Stop and for Uninit
constexpr DWORD kLimitMs = 120000;  // only says "does not hang"

// What the host reported, key=value per line.
using Report = std::map<std::string, double>;

Report ReadReport(const std::string& path) {
  Report report;
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return report;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const std::string text(line);
    const size_t equals = text.find('=');
    if (equals != std::string::npos) report[text.substr(0, equals)] = std::atof(&line[equals + 1]);
  }
  std::fclose(file);
  return report;
}

std::string Beside(const char* name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

// The host process with its standard output on a pipe of our own; the read end stays here.
class StalledHost {
 public:
  StalledHost(uint16_t port, DWORD playMs, DWORD sampleMs, const char* mode)
      : prefix("telvoro-stalled-" + std::to_string(GetCurrentProcessId())),
        reportPath(Beside("stalled-host-report.txt")) {
    DeleteFileA(reportPath.c_str());
    stopped = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-stopped").c_str());
    go = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-go").c_str());
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, kPipeBytes)) return;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    std::string command = "\"" + Beside("telvoro-stalled-host.exe") + "\" " + std::to_string(port) +
                          " " + std::to_string(playMs) + " " + std::to_string(sampleMs) + " " +
                          prefix + " \"" + reportPath + "\" " + mode;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION started = {};
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &started)) {
      process = started.hProcess;
      CloseHandle(started.hThread);
    }
    CloseHandle(write);  // the host's copy is the only one left
  }

  ~StalledHost() {
    if (process != nullptr) {
      SetEvent(go);
      if (WaitForSingleObject(process, kLimitMs) != WAIT_OBJECT_0) TerminateProcess(process, 1);
      CloseHandle(process);
    }
    for (HANDLE handle : {read, stopped, go}) {
      if (handle != nullptr) CloseHandle(handle);
    }
    DeleteFileA(reportPath.c_str());
  }

  bool Started() const { return process != nullptr; }
  bool WaitUntilStopped() const { return WaitForSingleObject(stopped, kLimitMs) == WAIT_OBJECT_0; }
  void LetGo() { SetEvent(go); }

  // Reads what the pipe holds until `done` says the text is complete or the time is up.
  template <class Done>
  bool ReadUntil(Done done) {
    const DWORD start = GetTickCount();
    while (!done(text)) {
      DWORD available = 0;
      if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr)) return done(text);
      if (available == 0) {
        if (GetTickCount() - start > kLimitMs) return false;
        Sleep(20);
        continue;
      }
      std::string piece(available, '\0');
      DWORD got = 0;
      if (!ReadFile(read, &piece[0], available, &got, nullptr)) return done(text);
      text.append(piece, 0, got);
    }
    return true;
  }
  // Reads until the host has exited and closed its end; then its exit code and report.
  bool ReadToTheEnd(DWORD* exitCode, Report* report) {
    ReadUntil([](const std::string&) { return false; });
    if (WaitForSingleObject(process, kLimitMs) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(process, exitCode);
    *report = ReadReport(reportPath);
    return true;
  }

  // The lines read so far, their line ends (CR LF from the C runtime's text mode) taken off.
  std::vector<std::string> ReadLines() const {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      plain.push_back(text[i]);
    }
    return Lines(plain);
  }

 private:
  const std::string prefix;
  const std::string reportPath;
  HANDLE read = nullptr;
  HANDLE stopped = nullptr;
  HANDLE go = nullptr;
  HANDLE process = nullptr;
  std::string text;
};

bool IsTeardownLine(const std::string& line) {
  static const char* const kTeardown[] = {"release telvoro", "delete stream", "close socket",
                                          "Filter graph count not 0!  was 1", "stop ok"};
  for (const char* teardown : kTeardown) {
    if (line == teardown) return true;
  }
  const std::string tail = " release ok";
  return line.rfind("remove filter ", 0) == 0 && line.size() > tail.size() &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// The lines a playback of streams 0 and 1 prints while the frames come: "framenum=N,get video
// S", N counting up from 1 for each stream. A frame that the receiver itself lost shows as a
// gap that the pin reports at once with "drop frame"; any other gap is a line lost on the way
// out. Counts the lines; false on any other line, a frame out of order or a silent gap.
bool FrameLinesInOrder(const std::vector<std::string>& lines, size_t* counted) {
  int last[2] = {0, 0};
  *counted = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    ++*counted;
    if (line == "drop frame") continue;
    int frame = 0;
    int stream = -1;
    if (std::sscanf(line.c_str(), "framenum=%d,get video %d", &frame, &stream) != 2 || stream < 0 ||
        stream > 1) {
      ADD_FAILURE() << "not a frame line: " << line;
      return false;
    }
    const bool reported = index + 1 < lines.size() && lines[index + 1] == "drop frame";
    if (frame <= last[stream] || (frame != last[stream] + 1 && !reported)) {
      ADD_FAILURE() << "stream " << stream << ": frame " << frame << " after " << last[stream];
      return false;
    }
    last[stream] = frame;
  }
  return true;
}

// Long enough for the host to render both streams and run its graph: frames that come sooner
// can be lost while the graph is built, which would upset an exact count of frame lines.
constexpr int kGraphStartMs = 2000;

class StalledOutputTest : public testing::Test {
 protected:
  // `startMs` after the start reply the frames begin.
  void Serve(int frames, int startMs) {
    const std::vector<StreamRecord> records = VideoRecords({0, 1}, kWidth, kHeight);
    server.SetQueryScript(QueryScript(records));
    ServerScript script;
    script.Send(BuildStreamReply(records)).Pause(startMs);
    server.SetStartScript(
        AppendFrames(&script, records, kWidth, kHeight, 1, frames, 1000 / kFramesPerSecond));
  }

  TestStreamServer server;
};

const std::vector<std::string> kQueryLines = {"we have 2 streamnum", "stream num=0 ",
                                              "stream num=1 "};

// The queue holds a few seconds of lines, so two streams take a while to fill it: the frames
// last long enough for lines to be dropped, and the host stops only once they have all been
// shown, so that every frame line was emitted.
TEST_F(StalledOutputTest, PlaybackGoesOnAndStopIsPromptWhileNobodyReadsTheOutput) {
  constexpr int kFrames = 28 * kFramesPerSecond;
  Serve(kFrames, kGraphStartMs);
  StalledHost host(server.Port(), 31000, 26000, "uninit-later");
  ASSERT_TRUE(host.Started());
  ASSERT_TRUE(host.WaitUntilStopped());
  // Stop has returned; everything the library printed since is waiting in its queue.
  EXPECT_TRUE(host.ReadUntil([](const std::string& text) {
    return text.find("stop ok\r\n") != std::string::npos;
  })) << "the teardown lines never came";
  host.LetGo();
  DWORD exitCode = 1;
  Report report;
  ASSERT_TRUE(host.ReadToTheEnd(&exitCode, &report));
  ASSERT_EQ(exitCode, 0u) << "the host could not play";

  std::printf("Telvoro_Stop took %.1f ms, Telvoro_Uninit %.1f ms (%d pictures looked at)\n",
              report["stop_ms"], report["uninit_ms"], static_cast<int>(report["samples"]));
  // A frozen playback stands still from the moment the pipe is full, a few seconds in; a busy
  // machine may make the odd look see the same frame twice.
  EXPECT_GT(report["samples"], 50);
  EXPECT_LE(report["unchanged"], report["samples"] / 10) << "the picture stood still";
  EXPECT_EQ(report["stop"], 0);
  EXPECT_LT(report["stop_ms"], kPromptMs);
  EXPECT_LT(report["uninit_ms"], kPromptMs);
  EXPECT_EQ(report["threads_left"], 0);

  const std::vector<std::string> lines = host.ReadLines();
  ASSERT_GT(lines.size(), kQueryLines.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + kQueryLines.size()),
            kQueryLines);
  // The frame lines, the count of those dropped in their place, then the teardown.
  size_t marker = kQueryLines.size();
  while (marker < lines.size() && lines[marker].rfind("diagnostics:", 0) != 0) ++marker;
  ASSERT_LT(marker, lines.size()) << "no line says how many were dropped";
  unsigned dropped = 0;
  ASSERT_EQ(std::sscanf(lines[marker].c_str(), "diagnostics: %u lines dropped", &dropped), 1)
      << lines[marker];
  // A frame the receiver lost costs one frame line and adds one "drop frame": the sum holds.
  size_t frames = 0;
  EXPECT_TRUE(FrameLinesInOrder(
      std::vector<std::string>(lines.begin() + kQueryLines.size(), lines.begin() + marker),
      &frames));
  std::printf("%zu frame lines read, %u dropped\n", frames, dropped);
  EXPECT_EQ(frames + dropped, static_cast<size_t>(2 * kFrames));
  // The receive thread's "close socket" may come just before the filter's first line.
  size_t teardown = marker + 1;
  if (teardown < lines.size() && lines[teardown] == "close socket") ++teardown;
  ASSERT_LT(teardown, lines.size());
  EXPECT_EQ(lines[teardown], "release telvoro");
  for (size_t line = marker + 1; line < lines.size(); ++line) {
    EXPECT_TRUE(IsTeardownLine(lines[line])) << lines[line];
  }
  EXPECT_EQ(lines.back(), "stop ok");
}

// Uninit while the writer is still stuck: its write is cancelled, the writer is joined, and the
// host unloads the library; the pipe holds the lines that fitted, in order.
TEST_F(StalledOutputTest, UninitIsPromptAndTheHostCanUnloadTheLibraryWhileTheOutputIsStuck) {
  Serve(8 * kFramesPerSecond, 0);
  StalledHost host(server.Port(), 6000, 4000, "uninit-stalled");
  ASSERT_TRUE(host.Started());
  ASSERT_TRUE(host.WaitUntilStopped());
  host.LetGo();
  DWORD exitCode = 1;
  Report report;
  ASSERT_TRUE(host.ReadToTheEnd(&exitCode, &report));
  ASSERT_EQ(exitCode, 0u) << "the host could not play, or crashed after FreeLibrary";

  std::printf("stuck output: Telvoro_Stop took %.1f ms, Telvoro_Uninit %.1f ms\n",
              report["stop_ms"], report["uninit_ms"]);
  EXPECT_LE(report["unchanged"], report["samples"] / 10) << "the picture stood still";
  EXPECT_LT(report["stop_ms"], kPromptMs);
  EXPECT_LT(report["uninit_ms"], kPromptMs);
  EXPECT_EQ(report["threads_left"], 0) << "the cancelled writer was not joined";

  std::vector<std::string> lines = host.ReadLines();
  ASSERT_GT(lines.size(), kQueryLines.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + kQueryLines.size()),
            kQueryLines);
  EXPECT_LE(host.ReadLines().size() * 20, static_cast<size_t>(kPipeBytes)) << "more than fits";
  // The pipe may have taken part of the cancelled write, so the last line can be cut short.
  lines.pop_back();
  size_t frames = 0;
  EXPECT_TRUE(FrameLinesInOrder(
      std::vector<std::string>(lines.begin() + kQueryLines.size(), lines.end()), &frames));
  EXPECT_GT(frames, 0u);
}

}  // namespace
