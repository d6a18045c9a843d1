#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "api/PlaybackRegistry.h"
#include "api/Telvoro.h"

class DiagnosticWriterUse;
class HostComEntries;
class Playback;

// The one body of each operation of the exports, run on the entry an export found: the classic
// entry or one opened by handle. Where the classic exports answer otherwise than their twins,
// the entry's rules (PlaybackRules) and its playback's driving thread say how; no operation is
// written twice. Each returns a TELVORO_ code, which the export records. The exports own one for
// the process; any host thread calls it. It holds no lock of its own: each playback's call, the
// diagnostics' writer use and the host's COM entries guard their own state.
class PlaybackCalls {
 public:
  using Entry = PlaybackRegistry::Entry;

  PlaybackCalls(HostComEntries* com, DiagnosticWriterUse* writer) : com(com), writer(writer) {}
  PlaybackCalls(const PlaybackCalls&) = delete;
  PlaybackCalls& operator=(const PlaybackCalls&) = delete;

  // Whether a prepare may ask the server at all: TELVORO_OK, or the refusal of its arguments or
  // of its order. Checked before an entry is found or made.
  int PrepareFits(const int* streams, const int* count, const char* address, int port) const;
  // Takes down what a playback that is not running has left, then asks the server.
  int Prepare(const Entry& entry, int* streams, int* count, const char* address, int port);
  int Start(const Entry& entry, const int* streams, int count, HWND owner, int width, int height);
  int Resize(const Entry& entry, int width, int height);
  int Stop(const Entry& entry);
  // Whether this thread may drive the entry's playback: TELVORO_OK, TELVORO_ERROR_BAD_ARGUMENT
  // for a handle that names none, TELVORO_ERROR_WRONG_THREAD.
  int Drivable(const Entry& entry) const;
  // Takes down whatever is left of a playback whose handle has been taken out.
  int Close(const Entry& entry);
  // Telvoro_Uninit's part: takes the playbacks down, each inside its call.
  void TakeDownForUninit(const std::vector<std::shared_ptr<Playback>>& playbacks);

  int ReadStats(const Entry& entry, int streamNumber, TelvoroStreamStats* stats);
  int SaveSnapshot(const Entry& entry, int streamNumber, const wchar_t* path);
  int SetNotifyWindow(const Entry& entry, HWND window, UINT message);
  int StartRecording(const Entry& entry, int streamNumber, const wchar_t* path);
  int StopRecording(const Entry& entry, int streamNumber);
  int SetReconnect(const Entry& entry, int enabled, int firstDelayMs, int longestDelayMs,
                   int silenceLimitMs);
  int ReadState(const Entry& entry, TelvoroPlaybackState* state);
  int SetKeepAspect(const Entry& entry, int keep);
  int SetStreamMute(const Entry& entry, int streamNumber, int muted);
  int SetStreamVolume(const Entry& entry, int streamNumber, int volume);
  int ReadStreamSound(const Entry& entry, int streamNumber, int* muted, int* volume);
  int SetFrameCallback(const Entry& entry, int streamNumber, TelvoroFrameCallback callback,
                       void* context, int planar);
  int ReadSnapshotSize(const Entry& entry, int streamNumber, int* width, int* height, int* bytes);
  int CopySnapshot(const Entry& entry, int streamNumber, void* buffer, int bytes, int* width,
                   int* height);

 private:
  template <class Steps>
  int CallWithLines(Playback& playback, Steps steps);

  HostComEntries* const com;
  DiagnosticWriterUse* const writer;
};
