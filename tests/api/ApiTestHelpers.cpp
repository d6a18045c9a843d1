#include "tests/api/ApiTestHelpers.h"

#include <objbase.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tests/test_support/ProcessThreads.h"
#include "base/UniqueHandle.h"
#include "tools/stream_server/FramePainter.h"

namespace {

using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int kThreadQuerySetWin32StartAddress = 9;

void* ThreadStartAddress(DWORD threadId) {
  static const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  if (query == nullptr) return nullptr;
  // A thread listed a moment ago may have ended by now; the null returned then lies below every
  // image base, so InImage counts it as outside.
  UniqueHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
  if (!thread.IsValid()) return nullptr;
  void* start = nullptr;
  if (query(thread.Get(), kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) != 0) {
    return nullptr;
  }
  return start;
}

using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int kObjectTypeInformation = 2;

template <class Function>
Function NtdllFunction(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

// The name of the object type of the handle `value` ("Event", "Key", ...), or an empty string
// when the value names no handle; the information starts with a UNICODE_STRING.
std::string HandleKind(uintptr_t value) {
  static const auto query = NtdllFunction<QueryObject>("NtQueryObject");
  if (query == nullptr) return "";
  // The structure at the front holds a pointer, hence the alignment. The characters it points to
  // lie in this same buffer, so copying the structure out is enough as long as the buffer lives.
  alignas(8) uint8_t information[1024];
  const HANDLE handle = reinterpret_cast<HANDLE>(value);
  if (query(handle, kObjectTypeInformation, information, sizeof information, nullptr) != 0) {
    return "";
  }
  UNICODE_STRING name;
  memcpy(&name, information, sizeof name);
  std::string kind;
  // Length counts bytes and the text need not end in a zero: "Event" has Length 10, which gives
  // five characters.
  for (USHORT i = 0; i < name.Length / sizeof(WCHAR); ++i) {
    kind.push_back(static_cast<char>(name.Buffer[i]));
  }
  return kind;
}

// This process's handles by kind. Wine answers 0 to GetProcessHandleCount, and its system-wide
// handle list (NtQuerySystemInformation, SystemHandleInformation) crashes the wineserver when it
// meets a process whose handle table is empty, as a process starting or ending in the same
// prefix has. So each handle value is asked for in turn: a new handle takes the lowest free
// value, and a run of free values far longer than any this process closes lies past the last.
std::map<std::string, int> OwnHandleKinds() {
  constexpr uintptr_t kHandleStep = 4;
  constexpr int kFreeRunPastTheLast = 4096;
  std::map<std::string, int> kinds;
  int freeRun = 0;
  // Handle values are multiples of four. If the last one in use is 256, the walk ends after
  // probing 16640, 4096 steps on; a handle found earlier starts the run again.
  for (uintptr_t value = kHandleStep; freeRun < kFreeRunPastTheLast; value += kHandleStep) {
    const std::string kind = HandleKind(value);
    if (kind.empty()) {
      ++freeRun;
    } else {
      ++kinds[kind];
      freeRun = 0;
    }
  }
  return kinds;
}

// A module handle is the address its image is mapped at, so the headers there give the size. The
// end is exclusive.
bool InImage(HMODULE module, const void* address) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto* byte = static_cast<const BYTE*>(address);
  return byte >= base && byte < base + nt->OptionalHeader.SizeOfImage;
}

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM context) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId())
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

}  // namespace

std::vector<StreamRecord> VideoRecords(const std::vector<int8_t>& numbers, int width, int height) {
  std::vector<StreamRecord> records;
  for (int8_t number : numbers) {
    records.push_back(Rgb24VideoRecord(number, width, height, kFramesPerSecond));
  }
  return records;
}

ChangedComeback ComebackChanged(const std::vector<StreamRecord>& records, int width, int height,
                                int frames, int pauseMs) {
  const int halfWidth = width / 2;
  const int halfHeight = height / 2;
  const std::vector<StreamRecord> changed =
      VideoRecords({records[1].streamNumber}, halfWidth, halfHeight);
  const std::vector<StreamRecord> back = {records[0], changed[0]};
  ChangedComeback comeback{QueryScript(back), StartScript(back, width, height, 0, pauseMs, false)};
  for (int frame = 1; frame <= frames; ++frame) {
    AppendFrames(&comeback.start, {records[0]}, width, height, frame, 1, 0);
    AppendFrames(&comeback.start, changed, halfWidth, halfHeight, frame, 1, pauseMs);
  }
  return comeback;
}

ServerScript QueryScript(const std::vector<StreamRecord>& records) {
  ServerScript script;
  script.Send(BuildStreamReply(records));
  return script;
}

ServerScript StartScript(const std::vector<StreamRecord>& records, int width, int height,
                         int frames, int pauseMs, bool close) {
  ServerScript script;
  script.Send(BuildStreamReply(records));
  AppendFrames(&script, records, width, height, 1, frames, pauseMs);
  if (close) script.Close();
  return script;
}

// The packets of one frame number go out back to back, one for each record, and the pause follows
// the whole group. With two records, first = 5 and frames = 3, that is frames 5, 6 and 7: six
// packets and three pauses.
ServerScript& AppendFrames(ServerScript* script, const std::vector<StreamRecord>& records,
                           int width, int height, int32_t first, int frames, int pauseMs) {
  for (int32_t frame = first; frame < first + frames; ++frame) {
    for (const StreamRecord& record : records) {
      const auto number = PacketStreamNumber(record.streamNumber);
      script->Send(BuildPacket(frame, number, PaintedFrame(width, height, number, frame)));
    }
    script->Pause(pauseMs);
  }
  return *script;
}

std::vector<uint8_t> PaintedFrame(int width, int height, int streamNumber, int32_t frameNumber) {
  std::vector<uint8_t> frame;
  FramePainter(width, height, streamNumber).Paint(frameNumber, &frame);
  return frame;
}

// A final newline adds no empty line, but an empty line inside the text is kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool IsStreamingLine(const std::string& line) {
  for (const char* prefix : {"framenum=", "drop frame", "close socket", "error stream num"}) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  // A bare "error" must match whole, so that other messages beginning with that word are kept.
  return line == "error";
}

std::vector<std::string> WithoutStreamingLines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (!IsStreamingLine(line)) kept.push_back(line);
  }
  return kept;
}

ProcessCounters CountProcess() {
  ProcessCounters counters = {0, {}, 0};
  counters.threads = static_cast<int>(ProcessThreads().size());
  counters.handles = OwnHandleKinds();
  // PagefileUsage is the process's private committed memory, what Windows also reports as
  // PrivateUsage; Wine fills only the former.
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    counters.privateBytes = memory.PagefileUsage;
  }
  return counters;
}

int ThreadsStartedIn(HMODULE module) {
  int count = 0;
  for (DWORD id : ProcessThreads()) {
    if (InImage(module, ThreadStartAddress(id))) ++count;
  }
  return count;
}

// CoInitialize answers S_FALSE on a thread already initialised, so each round undoes its own probe
// and then one earlier call, until a probe answers S_OK. At depth 2 that takes three probes, and
// the last loop restores both calls. The count passes through zero, which closes the thread's
// apartment, so no COM object of it may be held across this call. A multithreaded apartment fails
// the first probe and gives -1 with nothing changed.
int ComDepth() {
  int depth = 0;
  for (;;) {
    const HRESULT probe = CoInitialize(nullptr);
    if (FAILED(probe)) return -1;
    CoUninitialize();
    if (probe == S_OK) break;
    CoUninitialize();
    ++depth;
  }
  for (int level = 0; level < depth; ++level) CoInitialize(nullptr);
  return depth;
}

std::vector<HWND> ProcessTopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&windows));
  // Enumeration follows the stacking order, which changes as windows are activated; sorted handles
  // let two snapshots be compared directly.
  std::sort(windows.begin(), windows.end());
  return windows;
}
