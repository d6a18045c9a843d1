#include "api/PlaybackCalls.h"

#include <cstring>

#include "api/DiagnosticWriterUse.h"
#include "api/HostComEntries.h"
#include "api/Playback.h"
#include "tap/FrameCallbackThread.h"

namespace {

using Entry = PlaybackCalls::Entry;

constexpr int kMaxPort = 65535;
constexpr int kLeastDelayMs = 10;
constexpr int kMostFirstDelayMs = 600000;
constexpr int kMostDelayMs = 3600000;
constexpr int kLeastSilenceMs = 100;
// How long a start waits for its graph to run (PlaybackRules::startWaitsForRun). The GDI
// renderer's graph of eight streams runs within a few tens of milliseconds of the start; one
// that takes longer goes on starting once the host pumps.
constexpr DWORD kStartRunLimitMs = 1000;

bool AddressFits(const char* address) {
  return strnlen(address, kMaxAddressLength + 1) <= kMaxAddressLength;
}

bool PortFits(int port) { return port >= 1 && port <= kMaxPort; }

// The owner must be a window now; the library never creates a top-level one of its own.
bool IsOwnerWindow(HWND owner) { return owner != nullptr && IsWindow(owner) != FALSE; }

bool SizeFits(int width, int height) { return width >= 1 && height >= 1; }

bool SelectionFits(const int* streams, int count) {
  return streams != nullptr && count >= 0 && count <= kMaxStreams;
}

bool ReconnectFits(int enabled, int firstDelayMs, int longestDelayMs, int silenceLimitMs) {
  return (enabled == 0 || enabled == 1) && firstDelayMs >= kLeastDelayMs &&
         firstDelayMs <= kMostFirstDelayMs && longestDelayMs >= firstDelayMs &&
         longestDelayMs <= kMostDelayMs && silenceLimitMs >= kLeastSilenceMs &&
         silenceLimitMs <= kMostDelayMs;
}

// The failures of a prepare for which the server could not be asked (or the filter not made).
bool CouldNotAsk(int code) {
  return code == TELVORO_ERROR_CONNECTION || code == TELVORO_ERROR_TIMED_OUT ||
         code == TELVORO_ERROR_MALFORMED_REPLY || code == TELVORO_ERROR_OUT_OF_MEMORY;
}

// The entry's playback: TELVORO_OK, or TELVORO_ERROR_BAD_ARGUMENT for a handle that names none.
int Found(const Entry& entry) { return entry.playback ? TELVORO_OK : TELVORO_ERROR_BAD_ARGUMENT; }

// A playback's graph runs only once the starting thread answers the owner's window messages,
// which it does only for a window of its own: in another thread's window it would never run. So
// every playback, the classic one too, starts only in a window of the calling thread.
bool OwnedByThisThread(HWND owner) {
  return GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId();
}

// Whether a stop or a resize has something to work on (PlaybackRules::needsRunningGraph).
bool Active(const Entry& entry) {
  return entry.rules->needsRunningGraph ? entry.playback->Running() : entry.playback->Started();
}

// A stop or a resize that needs a running graph is refused without waiting for the call.
bool RefusedAtOnce(const Entry& entry) {
  return entry.rules->needsRunningGraph && !entry.playback->Running();
}

// Takes the playback down; 1 when it had been started (it played, for the writer's count).
int TakeDown(Playback& playback) {
  const int played = playback.Started() ? 1 : 0;
  playback.TearDown();
  return played;
}

// What a stop or a close does inside the playback's call: whatever is left goes.
int TakeDownWhatIsLeft(Playback& playback) {
  playback.WaitUntilControlSettled();
  return playback.HasGraph() ? TakeDown(playback) : 0;
}

}  // namespace

// Runs `steps` as the playback's call while the diagnostics' writer runs for its lines. The
// steps add to *playing 1 for a playback they started and -1 for one they took down after it
// had played, so that the writer keeps running while any playback plays.
template <class Steps>
int PlaybackCalls::CallWithLines(Playback& playback, Steps steps) {
  int playing = 0;
  writer->Begin();
  const int code = playback.Exclusively([&] { return steps(&playing); });
  writer->End(playing);
  return code;
}

int PlaybackCalls::PrepareFits(const int* streams, const int* count, const char* address,
                               int port) const {
  if (streams == nullptr || count == nullptr || address == nullptr) {
    return TELVORO_ERROR_BAD_ARGUMENT;
  }
  if (!AddressFits(address) || !PortFits(port)) return TELVORO_ERROR_BAD_ARGUMENT;
  return com->Entered() ? TELVORO_OK : TELVORO_ERROR_OUT_OF_ORDER;
}

int PlaybackCalls::Prepare(const Entry& entry, int* streams, int* count, const char* address,
                           int port) {
  Playback& playback = *entry.playback;
  const int code = CallWithLines(playback, [&](int* playing) {
    if (playback.ControlThreadLive()) return TELVORO_ERROR_OUT_OF_ORDER;
    if (playback.HasGraph()) *playing -= TakeDown(playback);
    const int prepared = playback.Prepare(streams, count, address, port);
    if (prepared != TELVORO_OK && !entry.rules->keepsFailedPrepare && playback.HasGraph()) {
      *playing -= TakeDown(playback);
    }
    return prepared;
  });
  if (entry.rules->failedAskLeavesCom && CouldNotAsk(code)) com->Leave();
  return code;
}

int PlaybackCalls::Start(const Entry& entry, const int* streams, int count, HWND owner, int width,
                         int height) {
  if (!SelectionFits(streams, count) || !IsOwnerWindow(owner) || !SizeFits(width, height)) {
    return TELVORO_ERROR_BAD_ARGUMENT;
  }
  const int drivable = Drivable(entry);
  if (drivable != TELVORO_OK) return drivable;
  if (!OwnedByThisThread(owner)) return TELVORO_ERROR_WRONG_THREAD;
  Playback& playback = *entry.playback;
  return CallWithLines(playback, [&](int* playing) {
    if (!playback.Prepared() || playback.Started()) return TELVORO_ERROR_OUT_OF_ORDER;
    const int code = playback.Start(streams, count, owner, width, height);
    if (code != TELVORO_OK) return code;
    *playing += 1;
    if (entry.rules->startWaitsForRun) playback.WaitUntilRunning(kStartRunLimitMs);
    return TELVORO_OK;
  });
}

int PlaybackCalls::Resize(const Entry& entry, int width, int height) {
  if (!SizeFits(width, height)) return TELVORO_ERROR_BAD_ARGUMENT;
  const int drivable = Drivable(entry);
  if (drivable != TELVORO_OK) return drivable;
  Playback& playback = *entry.playback;
  const int code = RefusedAtOnce(entry) ? TELVORO_ERROR_OUT_OF_ORDER : playback.Exclusively([&] {
    if (!Active(entry)) return TELVORO_ERROR_OUT_OF_ORDER;
    playback.Resize(width, height);
    return TELVORO_OK;
  });
  return entry.rules->resizeNeverFails ? TELVORO_OK : code;
}

int PlaybackCalls::Stop(const Entry& entry) {
  const int drivable = Drivable(entry);
  if (drivable != TELVORO_OK) return drivable;
  if (RefusedAtOnce(entry)) return TELVORO_ERROR_OUT_OF_ORDER;
  Playback& playback = *entry.playback;
  return CallWithLines(playback, [&](int* playing) {
    if (!Active(entry)) return TELVORO_ERROR_OUT_OF_ORDER;
    *playing -= TakeDownWhatIsLeft(playback);
    return TELVORO_OK;
  });
}

// A frame callback's thread drives nothing: a teardown waits for the callback to return.
int PlaybackCalls::Drivable(const Entry& entry) const {
  if (!entry.playback) return TELVORO_ERROR_BAD_ARGUMENT;
  if (FrameCallbackThread::OnAnyCallbackThread()) return TELVORO_ERROR_WRONG_THREAD;
  const DWORD driver = entry.playback->DrivingThread();
  return driver == 0 || driver == GetCurrentThreadId() ? TELVORO_OK : TELVORO_ERROR_WRONG_THREAD;
}

int PlaybackCalls::Close(const Entry& entry) {
  Playback& playback = *entry.playback;
  return CallWithLines(playback, [&](int* playing) {
    *playing -= TakeDownWhatIsLeft(playback);
    return TELVORO_OK;
  });
}

void PlaybackCalls::TakeDownForUninit(const std::vector<std::shared_ptr<Playback>>& playbacks) {
  if (FrameCallbackThread::OnAnyCallbackThread()) return;
  int played = 0;
  writer->Begin();
  for (const std::shared_ptr<Playback>& playback : playbacks) {
    playback->Exclusively([&] {
      played += TakeDownWhatIsLeft(*playback);
      return TELVORO_OK;
    });
  }
  writer->EndForUninit(-played);
}

int PlaybackCalls::ReadStats(const Entry& entry, int streamNumber, TelvoroStreamStats* stats) {
  if (stats == nullptr || stats->cbSize < TELVORO_STREAM_STATS_V1_SIZE) {
    return TELVORO_ERROR_BAD_ARGUMENT;
  }
  const int found = Found(entry);
  return found != TELVORO_OK ? found : entry.playback->ReadStreamStats(streamNumber, stats);
}

int PlaybackCalls::SaveSnapshot(const Entry& entry, int streamNumber, const wchar_t* path) {
  if (path == nullptr) return TELVORO_ERROR_BAD_ARGUMENT;
  const int found = Found(entry);
  return found != TELVORO_OK ? found : entry.playback->SaveStreamSnapshot(streamNumber, path);
}

int PlaybackCalls::SetNotifyWindow(const Entry& entry, HWND window, UINT message) {
  if (window != nullptr && !IsWindow(window)) return TELVORO_ERROR_BAD_ARGUMENT;
  const int found = Found(entry);
  if (found != TELVORO_OK) return found;
  entry.playback->Events().SetTarget(window, message);
  return TELVORO_OK;
}

// The recordings' calls wait for the playback's call, which a teardown holds while it waits for
// the frame callbacks: a callback cannot make them.
int PlaybackCalls::StartRecording(const Entry& entry, int streamNumber, const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0') return TELVORO_ERROR_BAD_ARGUMENT;
  const int found = Found(entry);
  if (found != TELVORO_OK) return found;
  if (FrameCallbackThread::OnAnyCallbackThread()) return TELVORO_ERROR_WRONG_THREAD;
  Playback& playback = *entry.playback;
  return playback.Exclusively([&] { return playback.StartRecording(streamNumber, path); });
}

int PlaybackCalls::StopRecording(const Entry& entry, int streamNumber) {
  const int found = Found(entry);
  if (found != TELVORO_OK) return found;
  if (FrameCallbackThread::OnAnyCallbackThread()) return TELVORO_ERROR_WRONG_THREAD;
  Playback& playback = *entry.playback;
  return playback.Exclusively([&] { return playback.StopRecording(streamNumber); });
}

int PlaybackCalls::SetReconnect(const Entry& entry, int enabled, int firstDelayMs,
                                int longestDelayMs, int silenceLimitMs) {
  if (!ReconnectFits(enabled, firstDelayMs, longestDelayMs, silenceLimitMs)) {
    return TELVORO_ERROR_BAD_ARGUMENT;
  }
  const int found = Found(entry);
  if (found != TELVORO_OK) return found;
  Playback::Reconnect reconnect;
  reconnect.attempts.enabled = enabled == 1;
  reconnect.attempts.firstDelayMs = firstDelayMs;
  reconnect.attempts.longestDelayMs = longestDelayMs;
  reconnect.silenceLimitMs = silenceLimitMs;
  entry.playback->SetReconnect(reconnect);
  return TELVORO_OK;
}

int PlaybackCalls::ReadState(const Entry& entry, TelvoroPlaybackState* state) {
  if (state == nullptr || state->cbSize < TELVORO_PLAYBACK_STATE_V1_SIZE) {
    return TELVORO_ERROR_BAD_ARGUMENT;
  }
  const int found = Found(entry);
  return found != TELVORO_OK ? found : entry.playback->ReadState(state);
}

// Driven like a resize, since a started playback's windows move at once.
int PlaybackCalls::SetKeepAspect(const Entry& entry, int keep) {
  if (keep != 0 && keep != 1) return TELVORO_ERROR_BAD_ARGUMENT;
  const int drivable = Drivable(entry);
  if (drivable != TELVORO_OK) return drivable;
  Playback& playback = *entry.playback;
  return playback.Exclusively([&] {
    playback.SetKeepAspect(keep == 1);
    return TELVORO_OK;
  });
}

int PlaybackCalls::SetStreamMute(const Entry& entry, int streamNumber, int muted) {
  if (muted != 0 && muted != 1) return TELVORO_ERROR_BAD_ARGUMENT;
  const int found = Found(entry);
  return found != TELVORO_OK ? found : entry.playback->Sound().SetMuted(streamNumber, muted == 1);
}

int PlaybackCalls::SetStreamVolume(const Entry& entry, int streamNumber, int volume) {
  if (volume < PlaybackSound::kSilence || volume > PlaybackSound::kFullVolume) {
    return TELVORO_ERROR_BAD_ARGUMENT;
  }
  const int found = Found(entry);
  return found != TELVORO_OK ? found : entry.playback->Sound().SetVolume(streamNumber, volume);
}

int PlaybackCalls::ReadStreamSound(const Entry& entry, int streamNumber, int* muted, int* volume) {
  if (muted == nullptr || volume == nullptr) return TELVORO_ERROR_BAD_ARGUMENT;
  const int found = Found(entry);
  if (found != TELVORO_OK) return found;
  bool isMuted = true;
  long setVolume = PlaybackSound::kFullVolume;
  const int code = entry.playback->Sound().Read(streamNumber, &isMuted, &setVolume);
  if (code != TELVORO_OK) return code;
  *muted = isMuted ? 1 : 0;
  *volume = static_cast<int>(setVolume);
  return TELVORO_OK;
}

int PlaybackCalls::SetFrameCallback(const Entry& entry, int streamNumber,
                                    TelvoroFrameCallback callback, void* context, int planar) {
  if (planar != 0 && planar != 1) return TELVORO_ERROR_BAD_ARGUMENT;
  const int found = Found(entry);
  if (found != TELVORO_OK) return found;
  return entry.playback->SetFrameCallback(streamNumber, callback, context, planar == 1);
}

int PlaybackCalls::ReadSnapshotSize(const Entry& entry, int streamNumber, int* width, int* height,
                                    int* bytes) {
  if (width == nullptr || height == nullptr || bytes == nullptr) return TELVORO_ERROR_BAD_ARGUMENT;
  const int found = Found(entry);
  return found != TELVORO_OK ? found
                             : entry.playback->ReadSnapshotSize(streamNumber, width, height, bytes);
}

int PlaybackCalls::CopySnapshot(const Entry& entry, int streamNumber, void* buffer, int bytes,
                                int* width, int* height) {
  if (buffer == nullptr || bytes < 0) return TELVORO_ERROR_BAD_ARGUMENT;
  const int found = Found(entry);
  return found != TELVORO_OK
             ? found
             : entry.playback->CopyStreamSnapshot(streamNumber, buffer, bytes, width, height);
}
