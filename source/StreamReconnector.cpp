#include "source/StreamReconnector.h"

#include <memory>
#include <new>
#include <utility>

#include "base/Diagnostics.h"
#include "base/LibraryThread.h"
#include "net/StreamStatistics.h"
#include "source/StreamSourceFilter.h"

namespace {

// Posted messages stay queued for the thread's own loop.
void JoinAnsweringSentMessages(HANDLE thread) {
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
         WAIT_OBJECT_0 + 1) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

StreamReconnector::StreamReconnector(StreamSourceFilter* filter, Listener* listener, uint32_t seed)
    : filter(filter), listener(listener), seed(seed) {}

StreamReconnector::~StreamReconnector() { Stop(); }

void StreamReconnector::Configure(const Settings& next) {
  std::lock_guard<std::mutex> hold(mutex);
  settings = next;
}

StreamReconnector::Settings StreamReconnector::Configured() const {
  std::lock_guard<std::mutex> hold(mutex);
  return settings;
}

bool StreamReconnector::ConnectionLost() {
  std::lock_guard<std::mutex> hold(mutex);
  if (stopped || !settings.enabled) return false;
  if (running.load(std::memory_order_acquire)) return true;
  if (thread) WaitForSingleObject(thread.Get(), INFINITE);
  // The outage counts from the end of the receive, a little before this call.
  if (outageStartMs.load(std::memory_order_relaxed) == 0) {
    const int64_t ended = filter->ConnectionEndedMs();
    outageStartMs.store(ended != 0 ? ended : StreamStatistics::NowMs(), std::memory_order_relaxed);
  }
  running.store(true, std::memory_order_relaxed);
  thread = StartLibraryThread(ThreadEntry, this);
  if (!thread) running.store(false, std::memory_order_relaxed);
  return thread.IsValid();
}

// The cancel is raised under the lock, so no ConnectionLost can start a thread after it; the
// join happens outside it, since a thread that has just started takes the lock to read the
// settings. ConnectionLost joins under the lock only a thread that has ended its attempts.
void StreamReconnector::Stop() {
  UniqueHandle ending;
  {
    std::lock_guard<std::mutex> hold(mutex);
    stopped = true;
    cancel.Cancel();
    ending = std::move(thread);
  }
  if (ending) JoinAnsweringSentMessages(ending.Get());
  EndOutage(false);
}

StreamReconnector::Figures StreamReconnector::Read() const {
  Figures figures{};
  figures.reconnects = reconnects.load(std::memory_order_relaxed);
  figures.lastReconnectMs = lastReconnectMs.load(std::memory_order_relaxed);
  figures.disconnectedMs = disconnectedMs.load(std::memory_order_relaxed);
  const int64_t since = outageStartMs.load(std::memory_order_relaxed);
  if (since != 0) figures.disconnectedMs += StreamStatistics::NowMs() - since;
  return figures;
}

DWORD WINAPI StreamReconnector::ThreadEntry(void* reconnector) {
  static_cast<StreamReconnector*>(reconnector)->RunAttempts();
  return 0;
}

// A fresh schedule for every outage, with the delays configured when it began.
void StreamReconnector::RunAttempts() {
  const Settings now = Configured();
  ReconnectSchedule schedule(now.firstDelayMs, now.longestDelayMs,
                             seed ^ static_cast<uint32_t>(StreamStatistics::NowMs()));
  while (cancel.WaitFor(schedule.NextDelayMs())) {
    if (Attempt(schedule.Attempts())) break;
  }
  running.store(false, std::memory_order_release);
}

// The query first: it costs the server least, and it tells which streams changed before the
// start exchange asks for them.
bool StreamReconnector::Attempt(int32_t attempts) {
  ExchangeOptions options;
  options.cancel = &cancel;
  options.silenceLimitMs = filter->SilenceLimit();
  std::unique_ptr<QueryReply> query(new (std::nothrow) QueryReply);
  std::unique_ptr<StartReply> reply(new (std::nothrow) StartReply);
  if (query == nullptr || reply == nullptr) return false;
  if (ExchangeQuery(filter->ServerAddress(), filter->ServerPort(), query.get(), options) != 0) {
    return false;
  }
  StreamComeback comeback[kMaxStreams] = {};
  filter->CompareOffer(query->bytes, query->length, comeback);
  listener->BeforeResume(comeback);

  TcpSocket socket;
  if (StartExchange(filter->ServerAddress(), filter->ServerPort(), filter->Selection(),
                    filter->SelectionCount(), &socket, reply.get(), options) != 0 ||
      cancel.IsCancelled()) {
    socket.Close();
    return false;
  }
  if (filter->ResumeOn(std::move(socket), std::move(reply), comeback) != 0) return false;
  EndOutage(true);
  PrintDiagnostic("reconnected after %d attempts\n", static_cast<int>(attempts));
  // A stop that came meanwhile is the host's: it is told nothing more.
  if (!cancel.IsCancelled()) listener->Reconnected(attempts, comeback);
  return true;
}

void StreamReconnector::EndOutage(bool reconnected) {
  const int64_t now = StreamStatistics::NowMs();
  const int64_t since = outageStartMs.exchange(0, std::memory_order_relaxed);
  if (since != 0) disconnectedMs.fetch_add(now - since, std::memory_order_relaxed);
  if (!reconnected) return;
  reconnects.fetch_add(1, std::memory_order_relaxed);
  lastReconnectMs.store(now, std::memory_order_relaxed);
}
