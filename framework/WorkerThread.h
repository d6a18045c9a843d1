#pragma once

#include <atomic>
#include <cstdint>

#include "base/ReentrantLock.h"
#include "base/UniqueHandle.h"
#include "framework/RuntimeServices.h"

// The commands the framework sends to a stream worker. The channel carries any int32.
struct WorkerCommand {
  enum : int32_t { Init = 0, Pause = 1, Run = 2, Stop = 3, Exit = 4 };
};

// One background thread with a one-slot command channel to it. Controlling threads call
// StartThread, SendCommand and JoinThread; SendCommand blocks until the worker answers, and
// senders are serialised by commandLock. Only the worker thread calls WaitCommand, PollCommand
// and ReplyCommand, and it answers every command exactly once. The worker thread joins the COM
// multithreaded apartment for its life. Whoever calls JoinThread must first have made
// WorkerMain return. Lock order: a sender may hold its filter's state lock when it takes
// commandLock (a stream's Activate and Deactivate do), never the other way round. While it
// holds commandLock a sender takes only what CommandRaised takes (a wake-up's own lock).
class WorkerThread {
 public:
  WorkerThread() = default;
  // The body of the worker thread; its result is the thread's exit code.
  virtual DWORD WorkerMain() = 0;
  // Joins the thread if one is still recorded.
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread; false when one is already recorded, when a channel event is missing or
  // when no thread can be created.
  bool StartThread();
  // Sends one command and waits for its answer; E_FAIL at once when there is no thread or a
  // channel event is missing, and E_FAIL when the wait for the answer fails.
  HRESULT SendCommand(int32_t command);
  // Waits for the thread to end and closes its handle; only one caller does so.
  void JoinThread();
  bool HasThread();
  // The worker's Windows thread id, 0 when there is no thread; for tools that attribute a
  // trace to threads. Not while another thread may join the worker.
  DWORD ThreadId();

  // CoInitializeEx(COINIT_DISABLE_OLE1DDE) looked up in the already loaded ole32.dll; E_FAIL
  // when the module or the entry is not there.
  static HRESULT JoinComApartment();

 protected:
  // Worker side: the pending command, waited for; it stays pending until answered.
  int32_t WaitCommand();
  // Worker side: true, with the command stored when `command` is not null, while one is
  // pending; false and `command` untouched otherwise.
  bool PollCommand(int32_t* command);
  // Worker side: answers the pending command and wakes its sender.
  void ReplyCommand(HRESULT value);
  // Sender side, once a command is pending: a worker that waits for something other than the
  // channel (its input, say) between its polls ends that wait here. Nothing by default.
  virtual void CommandRaised();

 private:
  static DWORD WINAPI WorkerThreadEntry(void* worker);
  // Both events exist; a channel without them cannot carry a command.
  bool ChannelReady() const;

  // Null when the event could not be created.
  UniqueHandle commandEvent{CreateEventA(nullptr, TRUE, FALSE, nullptr)};  // set while pending
  // Set by the reply, consumed by the sender's wait.
  UniqueHandle replyEvent{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  // Written by the sender before commandEvent is set, read by the worker after it sees it.
  int32_t pendingCommand = 0;
  // What commandEvent says, for the worker's polls, which then need no system call: raised by
  // the sender (release, after pendingCommand), lowered by the worker's reply; PollCommand
  // loads it with acquire, so a raised flag comes with its command.
  std::atomic<bool> commandPending{false};
  // Written by the worker before replyEvent is set, read by the sender after its wait.
  HRESULT replyValue = S_OK;
  // Stored by StartThread under commandLock (release), read by SendCommand, StartThread and
  // HasThread (acquire), taken by JoinThread's exchange so that exactly one caller closes it.
  std::atomic<HANDLE> threadHandle{nullptr};
  ReentrantLock commandLock;
};
