#pragma once

#include <cstdint>

#include "base/UserModeLock.h"
#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"
#include "net/StreamProtocol.h"

// The sound of a started playback's streams: for each selected stream its audio renderer's
// volume control (IBasicAudio; none for a video stream or one that plays silent), whether the
// host has muted it and the volume the host set, in hundredths of a decibel as IBasicAudio
// counts (kSilence to kFullVolume). Every stream starts muted at full volume, so that a wall of
// cameras is silent until the host opens one; muting sets the renderer to kSilence, unmuting
// gives it the host's volume back.
//
// Owned by its Playback. The host's thread of the start (and of a rebuild) attaches the
// controls, the teardown lets them go before the graph does; any thread of the host mutes, sets
// and reads meanwhile. One lock guards every member; nothing else is taken under it but the
// renderer's own locks inside its calls.
class PlaybackSound {
 public:
  static constexpr long kSilence = -10000;
  static constexpr long kFullVolume = 0;

  PlaybackSound() = default;
  PlaybackSound(const PlaybackSound&) = delete;
  PlaybackSound& operator=(const PlaybackSound&) = delete;

  // The selected stream at `index` is `streamNumber`, its renderer's control `control` (empty
  // when it has none); a control is set to the stream's muting and volume at once.
  void Attach(int32_t index, int32_t streamNumber, ComRef<IBasicAudio> control);
  // Every stream forgotten, each control given back.
  void Release();

  // TELVORO_OK, or TELVORO_ERROR_STREAM_NOT_OFFERED (no such stream playing),
  // TELVORO_ERROR_NO_SOUND (it has no audio renderer), TELVORO_ERROR_SYSTEM (the renderer
  // refused the volume; the host's setting is kept as it was).
  int SetMuted(int32_t streamNumber, bool muted);
  int SetVolume(int32_t streamNumber, long volume);
  int Read(int32_t streamNumber, bool* muted, long* volume);

 private:
  struct Setting {
    bool muted = true;
    long volume = kFullVolume;
  };
  struct Stream {
    int32_t number = -1;  // -1: no stream in this slot
    ComRef<IBasicAudio> control;
    Setting setting;
  };

  // The stream with that number, or null; under the lock. *code says why there is none, or
  // why it has no sound.
  Stream* Find(int32_t streamNumber, int* code);
  template <class Edit>
  int Change(int32_t streamNumber, Edit edit);
  static HRESULT Apply(IBasicAudio* control, const Setting& setting);

  UserModeLock lock;
  Stream streams[kMaxStreams];  // guarded by lock
};
