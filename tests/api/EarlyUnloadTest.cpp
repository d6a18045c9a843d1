#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/UniqueHandle.h"
#include "tests/api/ApiTestHelpers.h"
#include "tools/stream_server/TestStreamServer.h"

// A host that calls FreeLibrary while the library's threads still run: the unload can only be
// delayed, the process goes on and exits cleanly. Each case runs the host in a process of its
// own, since the unload cannot be undone.

namespace {

constexpr DWORD kHostLimitMs = 60000;

// The early-unload host beside this test program.
std::wstring HostPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring own(path, length);
  return own.substr(0, own.find_last_of(L"\\/") + 1) + L"telvoro-early-unload-host.exe";
}

// Runs the host with its output going nowhere; its exit code, or STILL_ACTIVE when it did not
// end within the limit (it is then ended).
DWORD RunHost(uint16_t port, const char* mode) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  const UniqueHandle nowhere(
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = nowhere.Get();
  startup.hStdError = nowhere.Get();
  std::wstring command = L"\"" + HostPath() + L"\" " + std::to_wstring(port) + L" ";
  for (const char* c = mode; *c != '\0'; ++c) command.push_back(static_cast<wchar_t>(*c));
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return static_cast<DWORD>(-1);
  }
  const UniqueHandle processHandle(process.hProcess);
  const UniqueHandle threadHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, kHostLimitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    return STILL_ACTIVE;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return code;
}

TEST(EarlyUnload, FreeLibraryWhileTheLibraryRunsOnlyDelaysTheUnload) {
  const std::vector<StreamRecord> records = VideoRecords({0, 1}, 160, 120);
  TestStreamServer server;
  server.SetQueryScript(QueryScript(records));
  server.SetStartScript(StartScript(records, 160, 120, 150, 40, false));
  for (const char* mode : {"started", "playing"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(RunHost(server.Port(), mode), 0u);
  }
}

}  // namespace
