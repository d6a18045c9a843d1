#include "api/Playback.h"

#include <cstring>
#include <new>

#include "api/SentMessages.h"
#include "api/StreamCallbacks.h"
#include "api/StreamReadout.h"
#include "api/StreamRecording.h"
#include "base/Diagnostics.h"
#include "framework/ComRef.h"
#include "graph/AudioRendering.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"

namespace {

void ReportOfferedStreams(const StreamSourceFilter& filter, int* streams, int* count) {
  PrintDiagnostic("we have %d streamnum\n", filter.OfferedCount());
  for (int32_t index = 0; index < filter.OfferedCount(); ++index) {
    PrintDiagnostic("stream num=%d \n", filter.OfferedStreams()[index]);
  }
  *count = filter.OfferedCount();
  for (int slot = 0; slot < kMaxStreams; ++slot) streams[slot] = filter.OfferedStreams()[slot];
}

// A stream the host chose that the start reply left out has no pin and would play nowhere
// without a word: the host is told it is gone, once for each number however often chosen.
void TellLeftOutStreams(const StreamSourceFilter& filter, HostNotifier* events) {
  int32_t numbers[kMaxStreams];
  const int32_t count = filter.LeftOutStreams(numbers);
  for (int32_t index = 0; index < count; ++index) {
    events->Post(TELVORO_EVENT_STREAM_GONE, numbers[index]);
  }
}

// An audio stream that plays silent would otherwise be silent without a word.
void TellSilentStreams(const PlaybackGraph& graph, HostNotifier* events) {
  const StreamSourceFilter& filter = *graph.Source();
  for (int32_t index = 0; index < filter.SelectedCount(); ++index) {
    if (graph.PlaysSilent(index)) {
      events->Post(TELVORO_EVENT_AUDIO_UNAVAILABLE, filter.SelectedPin(index)->StreamNumber());
    }
  }
}

}  // namespace

std::shared_ptr<Playback> Playback::Classic(HostNotifier* events) {
  Reconnect off;
  off.attempts.enabled = false;
  return std::make_shared<Playback>(events, 0, 0, off);
}

std::shared_ptr<Playback> Playback::Opened(TelvoroPlayback handle) {
  std::shared_ptr<Playback> opened = std::make_shared<Playback>(nullptr, static_cast<WORD>(handle),
                                                                GetCurrentThreadId(), Reconnect());
  opened->self = opened;
  return opened;
}

Playback::Playback(HostNotifier* sharedEvents, WORD tag, DWORD drivingThread,
                   const Reconnect& reconnect)
    : ownEvents(tag),
      events(sharedEvents != nullptr ? sharedEvents : &ownEvents),
      drivingThread(drivingThread),
      reconnect(reconnect) {}

// Gives back memory only: a playback that was never taken down (its host's process ends without
// a stop, say) keeps its references, since the graph's code and the filter's threads may be
// gone by then.
Playback::~Playback() {
  if (!HasGraph()) return;
  graph.Abandon();
  tiles.Abandon();
  control.Abandon();
}

void Playback::SetReconnect(const Reconnect& next) {
  const UserModeLock::Hold hold(&reconnectLock);
  reconnect = next;
  if (reconnector) reconnector->Configure(next.attempts);
}

Playback::Reconnect Playback::ReconnectSettings() const {
  const UserModeLock::SharedHold hold(&reconnectLock);
  return reconnect;
}

// A stream that changed its type needs a chain the graph does not have; it is left out of the
// new connection like a stream that went, and told as changed. Marked before the new connection
// opens, so that the monitor never takes it for a stall.
void Playback::BeforeResume(const StreamComeback offered[kMaxStreams]) {
  for (int32_t index = 0; index < graph.Source()->SelectedCount(); ++index) {
    tiles.MarkEmpty(index, offered[index] != StreamComeback::Resumed);
  }
}

// A changed stream's tile stays empty until its new chain plays there.
void Playback::Reconnected(int32_t attempts, const StreamComeback comeback[kMaxStreams]) {
  events->Post(TELVORO_EVENT_RECONNECTED, attempts);
  StreamSourceFilter* filter = graph.Source();
  for (int32_t index = 0; index < filter->SelectedCount(); ++index) {
    const bool empty = comeback[index] != StreamComeback::Resumed;
    tiles.MarkEmpty(index, empty);
    if (empty != tiles.Hidden(index)) tiles.Show(index, !empty);
    const int32_t number = filter->SelectedPin(index)->StreamNumber();
    if (comeback[index] == StreamComeback::Gone) events->Post(TELVORO_EVENT_STREAM_GONE, number);
    if (comeback[index] == StreamComeback::TypeChanged) {
      events->Post(TELVORO_EVENT_STREAM_CHANGED, number);
      rebuild.Post(index);
    }
  }
}

void Playback::RebuildRequested(int32_t index) {
  Exclusively([&] {
    if (!Started()) return TELVORO_OK;
    rebuild.Rebuild(index);
    StreamOutputPin* pin = graph.Source()->SelectedPin(index);
    sound.Attach(index, pin->StreamNumber(), FindAudioControl(pin->Pin()));
    return TELVORO_OK;
  });
}

void Playback::AcquireCallLock() {
  while (!callLock.TryLock()) AnswerSentMessagesFor(1);
}

// While the server is asked, the state is that of the playback before.
int Playback::Prepare(int* streams, int* count, const char* address, int port) {
  const int code = graph.Prepare(address, port);
  if (code != TELVORO_OK) {
    phase.store(Phase::None, std::memory_order_relaxed);
    return code;
  }
  ReportOfferedStreams(*graph.Source(), streams, count);
  phase.store(Phase::Prepared, std::memory_order_relaxed);
  return TELVORO_OK;
}

// A start that fails has ended the playback: it can only be taken down.
int Playback::Start(const int* streams, int count, HWND owner, int width, int height) {
  const int code = StartParts(streams, count, owner, width, height);
  phase.store(code == TELVORO_OK ? Phase::Started : Phase::Ended, std::memory_order_relaxed);
  return code;
}

// The rebuild window is the driving thread's; a playback without one (the classic) has none.
int Playback::StartParts(const int* streams, int count, HWND owner, int width, int height) {
  StreamSourceFilter* filter = graph.Source();
  const Reconnect settings = ReconnectSettings();
  filter->SetSilenceLimit(settings.silenceLimitMs);
  const int started = graph.StartStreams(streams, count);
  if (started != TELVORO_OK) return started;
  reconnector.reset(new (std::nothrow) StreamReconnector(
      filter, this, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)) ^ GetTickCount()));
  if (!reconnector) return TELVORO_ERROR_OUT_OF_MEMORY;
  // Settings the host changes from now on reach the reconnector too.
  SetReconnect(ReconnectSettings());
  if (!graph.ClaimAddressSpace(&addressSpace)) return TELVORO_ERROR_NO_ADDRESS_SPACE;
  if (!graph.RenderPins()) {
    PrintDiagnostic("render error");
    return TELVORO_ERROR_RENDER_FAILED;
  }
  tiles.Place(*filter, owner, width, height);
  AttachSound(*filter);
  if (drivingThread != 0) {
    // The window's messages hold the playback alive through this alias of its own reference.
    const std::shared_ptr<StreamRebuild::Client> client(self.lock(), this);
    if (!rebuild.MakeWindow(client)) return TELVORO_ERROR_SYSTEM;
  }
  monitor.Attach(filter, owner, reconnector.get(), &tiles);
  if (!control.Start(graph.Graph())) return TELVORO_ERROR_SYSTEM;
  SetReadableFilter(filter);
  TellLeftOutStreams(*filter, events);
  TellSilentStreams(graph, events);
  for (int32_t failed : graph.FailedStreams()) events->Post(TELVORO_EVENT_STREAM_FAILED, failed);
  return TELVORO_OK;
}

void Playback::AttachSound(const StreamSourceFilter& filter) {
  for (int32_t index = 0; index < filter.SelectedCount(); ++index) {
    StreamOutputPin* pin = filter.SelectedPin(index);
    sound.Attach(index, pin->StreamNumber(), FindAudioControl(pin->Pin()));
  }
}

void Playback::Resize(int width, int height) { tiles.Resize(*graph.Source(), width, height); }

void Playback::SetKeepAspect(bool keep) {
  tiles.KeepAspect(keep);
  if (Started()) tiles.LayOutAgain(*graph.Source());
}

// A playback being taken down has no readable filter any more, and has ended.
int Playback::ReadState(TelvoroPlaybackState* state) {
  const Phase now = phase.load(std::memory_order_relaxed);
  if (now == Phase::None) return TELVORO_ERROR_OUT_OF_ORDER;
  TelvoroPlaybackState filled = {};
  filled.cbSize = state->cbSize;
  filled.state = now == Phase::Prepared ? TELVORO_PLAYBACK_PREPARED : TELVORO_PLAYBACK_ENDED;
  if (now == Phase::Started) {
    const UserModeLock::SharedHold hold(&readersLock);
    if (readableFilter != nullptr) {
      filled.state = StartedState(*readableFilter);
      filled.connectionOpen = readableFilter->ConnectionOpen() ? 1 : 0;
      FillPlaybackStreams(*readableFilter, tiles, &filled);
    }
  }
  // A host built against a later, larger record keeps what lies past ours.
  std::memcpy(state, &filled, state->cbSize < sizeof(filled) ? state->cbSize : sizeof(filled));
  return TELVORO_OK;
}

// Told the end first: a graph stopped because the host's window went still counts as running
// for the control thread, which waits for the teardown.
int Playback::StartedState(const StreamSourceFilter& filter) const {
  if (monitor.Ended() || control.Ended()) return TELVORO_PLAYBACK_ENDED;
  if (!control.Running()) return TELVORO_PLAYBACK_STARTING;
  const bool comingBack = !filter.ConnectionOpen() && reconnector->Reconnecting();
  return comingBack ? TELVORO_PLAYBACK_RECONNECTING : TELVORO_PLAYBACK_RUNNING;
}

int Playback::ReadStreamStats(int streamNumber, TelvoroStreamStats* stats) {
  return WithPlayingPin(streamNumber, [&](const StreamSourceFilter& filter, StreamOutputPin& pin) {
    return FillStreamStats(filter, pin, reconnector.get(), stats);
  });
}

int Playback::SaveStreamSnapshot(int streamNumber, const wchar_t* path) {
  return WithPlayingPin(streamNumber, [&](const StreamSourceFilter&, StreamOutputPin& pin) {
    return SaveStreamPicture(pin, path);
  });
}

int Playback::ReadSnapshotSize(int streamNumber, int* width, int* height, int* bytes) {
  return WithPlayingPin(streamNumber, [&](const StreamSourceFilter&, StreamOutputPin& pin) {
    return ReadStreamPictureSize(pin, width, height, bytes);
  });
}

int Playback::CopyStreamSnapshot(int streamNumber, void* buffer, int bytes, int* width,
                                 int* height) {
  return WithPlayingPin(streamNumber, [&](const StreamSourceFilter&, StreamOutputPin& pin) {
    return CopyStreamPicture(pin, buffer, bytes, width, height);
  });
}

// The tap is held past the readers' lock, which the earlier callback may need to finish.
int Playback::SetFrameCallback(int streamNumber, TelvoroFrameCallback callback, void* context,
                               bool planar) {
  ComRef<IBaseFilter> held;
  FrameTapFilter* tap = nullptr;
  const int found =
      WithPlayingPin(streamNumber, [&](const StreamSourceFilter&, StreamOutputPin& pin) {
        tap = FindStreamTap(pin.Pin(), &held);
        return TELVORO_OK;
      });
  if (found != TELVORO_OK) return found;
  return SetStreamFrameCallback(tap, streamNumber, callback, context, planar);
}

int Playback::StartRecording(int streamNumber, const wchar_t* path) {
  StreamOutputPin* pin = PinOfStartedStream(streamNumber);
  if (pin == nullptr) return TELVORO_ERROR_STREAM_NOT_OFFERED;
  return StartStreamRecording(*pin, path, events);
}

int Playback::StopRecording(int streamNumber) {
  StreamOutputPin* pin = PinOfStartedStream(streamNumber);
  if (pin == nullptr) return TELVORO_ERROR_STREAM_NOT_OFFERED;
  return StopStreamRecording(*pin);
}

void Playback::SetReadableFilter(StreamSourceFilter* filter) {
  const UserModeLock::Hold hold(&readersLock);
  readableFilter = filter;
}

// Calls use(filter, pin) with the pin of a stream of the started playback, held for the call
// against a teardown on another thread, and returns its result; STREAM_NOT_OFFERED when the
// playback has not been started or has no such stream.
template <class Use>
int Playback::WithPlayingPin(int streamNumber, Use use) {
  const UserModeLock::SharedHold hold(&readersLock);
  const StreamSourceFilter* filter = readableFilter;
  StreamOutputPin* pin = filter != nullptr ? filter->PinForStream(streamNumber) : nullptr;
  return pin != nullptr ? use(*filter, *pin) : TELVORO_ERROR_STREAM_NOT_OFFERED;
}

StreamOutputPin* Playback::PinOfStartedStream(int streamNumber) const {
  if (graph.Source() == nullptr || !control.Started()) return nullptr;
  return graph.Source()->PinForStream(streamNumber);
}

void Playback::TearDown() {
  // Once no other thread reads the streams and nothing the host asked for is told as an event,
  // the filter can go.
  SetReadableFilter(nullptr);
  // No callback of the host's runs once the teardown has returned.
  if (graph.Source() != nullptr) CloseStreamFrameCallbacks(*graph.Source());
  monitor.Detach();
  // No attempt outlives the playback, and none runs while the filter is stopped.
  if (reconnector) reconnector->Stop();
  rebuild.DestroyWindow();
  sound.Release();
  graph.RaisePinStopFlags();
  control.StopGraph();
  tiles.HideAll();
  // The abort ends the control thread's wait; the filter goes with its socket.
  graph.RemoveSource();
  graph.RemoveAllFilters();
  control.ReleaseGraphControl();
  tiles.ReleaseWindows();
  graph.Release();
  // The decoders went with the graph's filters.
  addressSpace = AddressSpaceBudget::Claim();
  control.Join();
  reconnector.reset();
  tiles.Clear();
  phase.store(Phase::Ended, std::memory_order_relaxed);
  PrintDiagnostic("stop ok\n");
}
