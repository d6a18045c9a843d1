#include "api/PlaybackSound.h"

#include <utility>

#include "api/Telvoro.h"

HRESULT PlaybackSound::Apply(IBasicAudio* control, const Setting& setting) {
  return control->put_Volume(setting.muted ? kSilence : setting.volume);
}

void PlaybackSound::Attach(int32_t index, int32_t streamNumber, ComRef<IBasicAudio> control) {
  const UserModeLock::Hold hold(&lock);
  Stream& stream = streams[index];
  if (stream.number != streamNumber) stream = Stream();
  stream.number = streamNumber;
  stream.control = std::move(control);
  if (stream.control) Apply(stream.control.Get(), stream.setting);
}

void PlaybackSound::Release() {
  const UserModeLock::Hold hold(&lock);
  for (Stream& stream : streams) stream = Stream();
}

PlaybackSound::Stream* PlaybackSound::Find(int32_t streamNumber, int* code) {
  for (Stream& stream : streams) {
    if (stream.number != streamNumber) continue;
    *code = stream.control ? TELVORO_OK : TELVORO_ERROR_NO_SOUND;
    return &stream;
  }
  *code = TELVORO_ERROR_STREAM_NOT_OFFERED;
  return nullptr;
}

// A change the renderer refuses leaves the host's setting as it was.
template <class Edit>
int PlaybackSound::Change(int32_t streamNumber, Edit edit) {
  const UserModeLock::Hold hold(&lock);
  int code = TELVORO_OK;
  Stream* stream = Find(streamNumber, &code);
  if (code != TELVORO_OK) return code;
  Setting changed = stream->setting;
  edit(&changed);
  if (FAILED(Apply(stream->control.Get(), changed))) return TELVORO_ERROR_SYSTEM;
  stream->setting = changed;
  return TELVORO_OK;
}

int PlaybackSound::SetMuted(int32_t streamNumber, bool muted) {
  return Change(streamNumber, [muted](Setting* setting) { setting->muted = muted; });
}

int PlaybackSound::SetVolume(int32_t streamNumber, long volume) {
  return Change(streamNumber, [volume](Setting* setting) { setting->volume = volume; });
}

int PlaybackSound::Read(int32_t streamNumber, bool* muted, long* volume) {
  const UserModeLock::Hold hold(&lock);
  int code = TELVORO_OK;
  const Stream* stream = Find(streamNumber, &code);
  if (code != TELVORO_OK) return code;
  *muted = stream->setting.muted;
  *volume = stream->setting.volume;
  return TELVORO_OK;
}
