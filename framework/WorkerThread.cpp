#include "framework/WorkerThread.h"

#include "base/LibraryThread.h"
#include "base/ReentrantLock.h"

WorkerThread::~WorkerThread() { JoinThread(); }

bool WorkerThread::StartThread() {
  ReentrantLock::Hold hold(&commandLock);
  if (threadHandle.load(std::memory_order_acquire)) return false;
  // Without both events no command could ever be answered, so no worker is started.
  if (!ChannelReady()) return false;
  UniqueHandle thread = StartLibraryThread(WorkerThreadEntry, this);
  if (!thread) return false;
  threadHandle.store(thread.Detach(), std::memory_order_release);
  return true;
}

HRESULT WorkerThread::SendCommand(int32_t command) {
  ReentrantLock::Hold hold(&commandLock);
  if (!threadHandle.load(std::memory_order_acquire)) return E_FAIL;
  if (!ChannelReady()) return E_FAIL;
  // SetEvent and the wait order these plain fields: pendingCommand is written before the worker
  // can see the event, replyValue is read after the worker has set replyEvent.
  pendingCommand = command;
  commandPending.store(true, std::memory_order_release);
  if (!SetEvent(commandEvent.Get())) {
    commandPending.store(false, std::memory_order_relaxed);
    return E_FAIL;
  }
  CommandRaised();
  if (WaitForSingleObject(replyEvent.Get(), INFINITE) != WAIT_OBJECT_0) return E_FAIL;
  return replyValue;
}

void WorkerThread::JoinThread() {
  const UniqueHandle thread(threadHandle.exchange(nullptr, std::memory_order_acq_rel));
  if (thread) WaitForSingleObject(thread.Get(), INFINITE);
}

bool WorkerThread::HasThread() { return threadHandle.load(std::memory_order_acquire) != nullptr; }

DWORD WorkerThread::ThreadId() {
  const HANDLE thread = threadHandle.load(std::memory_order_acquire);
  return thread != nullptr ? GetThreadId(thread) : 0;
}

HRESULT WorkerThread::JoinComApartment() {
  using CoInitializeExEntry = HRESULT(WINAPI*)(void*, DWORD);
  // Only an ole32 that the process has already loaded is used; it is never loaded here.
  HMODULE const ole32 = GetModuleHandleA("ole32.dll");
  if (!ole32) return E_FAIL;
  FARPROC const entry = GetProcAddress(ole32, "CoInitializeEx");
  if (!entry) return E_FAIL;
  return reinterpret_cast<CoInitializeExEntry>(reinterpret_cast<void*>(entry))(
      nullptr, COINIT_DISABLE_OLE1DDE);
}

int32_t WorkerThread::WaitCommand() {
  WaitForSingleObject(commandEvent.Get(), INFINITE);
  return pendingCommand;
}

// Called between every two samples, so it looks at the flag, not at the event.
bool WorkerThread::PollCommand(int32_t* command) {
  if (!commandPending.load(std::memory_order_acquire)) return false;
  if (command) *command = pendingCommand;
  return true;
}

void WorkerThread::ReplyCommand(HRESULT value) {
  replyValue = value;
  // The command stops being pending before its sender wakes, so a poll after the reply sees
  // nothing.
  commandPending.store(false, std::memory_order_relaxed);
  ResetEvent(commandEvent.Get());
  SetEvent(replyEvent.Get());
}

void WorkerThread::CommandRaised() {}

bool WorkerThread::ChannelReady() const { return commandEvent && replyEvent; }

DWORD WINAPI WorkerThread::WorkerThreadEntry(void* worker) {
  WorkerThread* const self = static_cast<WorkerThread*>(worker);
  const HRESULT joined = JoinComApartment();
  const DWORD exitCode = self->WorkerMain();
  if (SUCCEEDED(joined)) CoUninitialize();
  return exitCode;
}
