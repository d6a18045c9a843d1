#include "api/StreamRecording.h"

#include <memory>
#include <utility>

#include "api/HostNotifier.h"
#include "api/PlaybackState.h"
#include "api/Telvoro.h"
#include "record/StreamRecorder.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"

namespace {

StreamOutputPin* RecordablePin(int streamNumber) {
  if (playbackState.sourceFilter == nullptr || !playbackState.controlThread) return nullptr;
  return playbackState.sourceFilter->PinForStream(streamNumber);
}

}  // namespace

int StartStreamRecording(int streamNumber, const char* path) {
  StreamOutputPin* pin = RecordablePin(streamNumber);
  if (pin == nullptr) return TELVORO_ERROR_STREAM_NOT_OFFERED;
  if (pin->Recording().IsRecording()) return TELVORO_ERROR_OUT_OF_ORDER;
  AviVideoFormat format;
  if (!pin->RecordingFormat(&format)) return TELVORO_ERROR_FORMAT_NOT_SUPPORTED;
  std::unique_ptr<RecordingFile> file = OpenRecordingFile(path);
  if (file == nullptr) return TELVORO_ERROR_SYSTEM;
  // Posted from the recorder's thread; the notifier never waits for the host.
  auto ended = [streamNumber] { hostNotifier.Post(TELVORO_EVENT_RECORDING_FAILED, streamNumber); };
  std::unique_ptr<StreamRecorder> recorder =
      StreamRecorder::Start(std::move(file), format, pin->Recording().Counters(), ended);
  if (recorder == nullptr) {
    DeleteFileA(path);
    return TELVORO_ERROR_SYSTEM;
  }
  pin->Recording().Put(std::move(recorder));
  return TELVORO_OK;
}

int StopStreamRecording(int streamNumber) {
  StreamOutputPin* pin = RecordablePin(streamNumber);
  if (pin == nullptr) return TELVORO_ERROR_STREAM_NOT_OFFERED;
  if (!pin->Recording().IsRecording()) return TELVORO_ERROR_OUT_OF_ORDER;
  return pin->Recording().Take() ? TELVORO_OK : TELVORO_ERROR_SYSTEM;
}
