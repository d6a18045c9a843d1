#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/TestStreamServer.h"

// Where the library's lines go, as TELVORO_LOG chooses when Telvoro_Init reads it. Each case
// runs the same refused query, whose three lines the library prints on the host's thread.

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr DWORD kDebugPrintException = 0x40010006;  // what OutputDebugStringA raises

const std::vector<std::string> kQueryLines = {"connect error\n", "release telvoro\n",
                                              "Could not create filter HRESULT 0x00000001\n"};

// The strings given to OutputDebugStringA in this process, one per call: its exception passes
// the process's vectored handlers before the debugger is looked for.
std::mutex debugLock;
std::vector<std::string> debugStrings;

LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if (record.ExceptionCode == kDebugPrintException && record.NumberParameters >= 2) {
    std::lock_guard<std::mutex> hold(debugLock);
    debugStrings.emplace_back(reinterpret_cast<const char*>(record.ExceptionInformation[1]));
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

std::vector<std::string> TakeDebugStrings() {
  std::lock_guard<std::mutex> hold(debugLock);
  return std::exchange(debugStrings, {});
}

std::string TempPath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + name;
}

// A file's text, line ends as the C runtime's text mode reads them.
std::string ReadText(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

enum class Where { Stdout, Stderr, Debug, File, Nowhere };

struct LogCase {
  const char* what;
  const char* setting;  // null: TELVORO_LOG unset
  Where where;
  const char* firstLine;  // a line of the library's own before the query's, or null
};

TEST(DiagnosticsOutputTest, TelvoroLogChoosesWhereTheLinesGo) {
  TelvoroLibrary& library = TelvoroLibrary::Get();
  ASSERT_NE(library.Module(), nullptr) << "Telvoro.dll did not load";
  PVOID handler = AddVectoredExceptionHandler(1, CatchDebugString);
  const std::string logPath = TempPath("telvoro-log-test.txt");
  const std::string fileSetting = "file:" + logPath;
  const std::string badSetting = "file:C:\\no-such-folder-of-telvoro\\log.txt";
  const std::string badLine =
      "diagnostics: cannot open C:\\no-such-folder-of-telvoro\\log.txt, writing to standard "
      "output\n";
  const LogCase cases[] = {
      {"unset", nullptr, Where::Stdout, nullptr},
      {"stdout", "stdout", Where::Stdout, nullptr},
      {"stderr", "stderr", Where::Stderr, nullptr},
      {"off", "off", Where::Nowhere, nullptr},
      {"debug", "debug", Where::Debug, nullptr},
      {"file", fileSetting.c_str(), Where::File, nullptr},
      {"file that cannot be opened", badSetting.c_str(), Where::Stdout, badLine.c_str()},
      {"unknown value", "loud", Where::Stdout,
       "diagnostics: unknown TELVORO_LOG value loud, writing to standard output\n"},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.where == Where::File) {
      // Appended to what the file holds.
      FILE* file = std::fopen(logPath.c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs("earlier\n", file);
      std::fclose(file);
    }
    // The file stays open until the setting changes, so later cases look at what it gained.
    const std::string before = ReadText(logPath);
    SetEnvironmentVariableA("TELVORO_LOG", c.setting);
    ASSERT_EQ(library.Init(), 1);
    TakeDebugStrings();
    CaptureStdout();
    CaptureStderr();
    int streams[kMaxStreams] = {};
    int count = 0;
    EXPECT_EQ(library.InitStream(streams, &count, "127.0.0.1", TestStreamServer::UnusedPort()), -1);
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();
    const std::vector<std::string> debug = TakeDebugStrings();
    const std::string file = ReadText(logPath);

    const std::string expected = (c.firstLine != nullptr ? c.firstLine : "") + Joined(kQueryLines);
    EXPECT_EQ(out, c.where == Where::Stdout ? expected : "");
    EXPECT_EQ(err, c.where == Where::Stderr ? expected : "");
    EXPECT_EQ(debug, c.where == Where::Debug ? kQueryLines : std::vector<std::string>{});
    EXPECT_EQ(file, before + (c.where == Where::File ? expected : ""));
  }
  SetEnvironmentVariableA("TELVORO_LOG", nullptr);
  library.Init();
  RemoveVectoredExceptionHandler(handler);
  EXPECT_TRUE(DeleteFileA(logPath.c_str())) << "a new setting closes the file";
}

}  // namespace
