#include "api/PlaybackMonitor.h"

#include "api/HostNotifier.h"
#include "api/PlaybackTiles.h"
#include "api/Telvoro.h"
#include "net/StreamStatistics.h"
#include "source/StreamOutputPin.h"
#include "source/StreamReconnector.h"
#include "source/StreamSourceFilter.h"

void PlaybackMonitor::Attach(StreamSourceFilter* watched, HWND ownerWindow,
                             StreamReconnector* comeback, const PlaybackTiles* playbackTiles) {
  const UserModeLock::Hold hold(&lock);
  filter = watched;
  owner = ownerWindow;
  reconnector = comeback;
  tiles = playbackTiles;
  lossTold = 0;
  connectedAtMs = 0;
  sawLoss = false;
  reconnectsSeen = 0;
  ownerGone = false;
  ended.store(false, std::memory_order_relaxed);
  for (bool& flag : stalled) flag = false;
}

void PlaybackMonitor::Detach() {
  const UserModeLock::Hold hold(&lock);
  filter = nullptr;
  owner = nullptr;
  reconnector = nullptr;
  tiles = nullptr;
}

// Once the connection is lost every stream stops, so stalls are not told on top of it. A loss
// is told once: a connection the reconnector brought back counts one more reconnect, and only a
// loss after that is a new one. The reconnector is called under the lock, so a teardown that has
// detached it knows no call is under way.
void PlaybackMonitor::Check() {
  const UserModeLock::SharedHold hold(&lock);
  if (ended.load(std::memory_order_relaxed)) return;
  const bool lost = filter != nullptr && !filter->ConnectionOpen();
  NoteConnection(lost);
  if (lost) {
    const uint32_t loss = (reconnector != nullptr ? reconnector->Read().reconnects : 0) + 1;
    if (lossTold != loss) {
      lossTold = loss;
      events->Post(TELVORO_EVENT_CONNECTION_LOST, -1);
    }
    if (reconnector != nullptr) reconnector->ConnectionLost();
  }
  if (filter != nullptr && !lost) {
    for (int32_t index = 0; index < filter->SelectedCount(); ++index) {
      StreamOutputPin* pin = filter->SelectedPin(index);
      // A stream that went, or changed, was told as such; it gets no packets meanwhile.
      if (tiles != nullptr && tiles->Empty(index)) {
        stalled[index] = false;
        continue;
      }
      const bool stalledNow = SilentMs(index) >= kStallMs;
      if (stalledNow == stalled[index]) continue;
      stalled[index] = stalledNow;
      events->Post(stalledNow ? TELVORO_EVENT_STREAM_STALLED : TELVORO_EVENT_STREAM_RESUMED,
                   pin->StreamNumber());
    }
  }
}

void PlaybackMonitor::NoteConnection(bool lost) {
  const uint32_t reconnects = reconnector != nullptr ? reconnector->Read().reconnects : 0;
  if (lost) {
    sawLoss = true;
  } else if (sawLoss || reconnects != reconnectsSeen) {
    sawLoss = false;
    connectedAtMs = StreamStatistics::NowMs();
  }
  reconnectsSeen = reconnects;
}

uint32_t PlaybackMonitor::SilentMs(int32_t index) const {
  const uint32_t sincePacket =
      filter->SelectedPin(index)->Statistics().MillisecondsSinceLastPacket();
  // A stream stalled before the outage resumes only when its packets come again.
  if (connectedAtMs == 0 || stalled[index]) return sincePacket;
  const int64_t sinceConnection = StreamStatistics::NowMs() - connectedAtMs;
  return sinceConnection < sincePacket ? static_cast<uint32_t>(sinceConnection) : sincePacket;
}

// Streams that play are looked at again when the first of them could be stalled; a stalled or
// absent stream changes only when packets come, which the next look within kLookMs sees.
uint32_t PlaybackMonitor::NextCheckMs() {
  const UserModeLock::SharedHold hold(&lock);
  uint32_t wait = kLookMs;
  if (filter != nullptr && !ended.load(std::memory_order_relaxed)) {
    if (!filter->ConnectionOpen()) {
      wait = kLostLookMs;
    } else {
      for (int32_t index = 0; index < filter->SelectedCount(); ++index) {
        if (stalled[index] || (tiles != nullptr && tiles->Empty(index))) {
          continue;
        }
        const uint32_t since = SilentMs(index);
        const uint32_t untilStall = since >= kStallMs ? 0 : kStallMs - since;
        if (untilStall < wait) wait = untilStall;
      }
    }
  }
  return wait;
}

// A duplicate, as the filter and its event may go while the control thread still waits.
UniqueHandle PlaybackMonitor::WatchConnectionEnd() {
  const UserModeLock::SharedHold hold(&lock);
  HANDLE copy = nullptr;
  const HANDLE event = filter != nullptr ? filter->ConnectionEndedEvent() : nullptr;
  const HANDLE process = GetCurrentProcess();
  if (event == nullptr ||
      !DuplicateHandle(process, event, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

bool PlaybackMonitor::OwnerGone() {
  const UserModeLock::SharedHold hold(&lock);
  const bool goneNow = owner != nullptr && !ownerGone && !IsWindow(owner);
  if (goneNow) ownerGone = true;
  return goneNow;
}

// A graph that is stopped because the host's window went and then aborted by the teardown is
// told once.
void PlaybackMonitor::GraphEnded() {
  const UserModeLock::SharedHold hold(&lock);
  if (filter != nullptr && !ended.load(std::memory_order_relaxed)) {
    ended.store(true, std::memory_order_relaxed);
    events->Post(TELVORO_EVENT_PLAYBACK_ENDED, -1);
  }
}

void PlaybackMonitor::StreamFailed(int32_t streamNumber) {
  const UserModeLock::SharedHold hold(&lock);
  if (filter != nullptr && !ended) events->Post(TELVORO_EVENT_STREAM_FAILED, streamNumber);
}

// Under the lock, so a teardown that has detached the filter and the reconnector runs its own
// Stop and StopStreams only after these, never beside them. The attempts end first: a comeback
// under way would otherwise hand the filter a new connection while it is being stopped.
void PlaybackMonitor::EndStreaming() {
  const UserModeLock::SharedHold hold(&lock);
  if (reconnector != nullptr) reconnector->Stop();
  if (filter != nullptr) filter->StopStreams();
}
