/*
 * Starts and ends the recording held in a pin's recording slot. A start checks the slot and the
 * format before it opens the file, so a refused call neither creates nor empties one.
 */
#include "api/StreamRecording.h"

#include <memory>
#include <utility>

#include "api/HostNotifier.h"
#include "api/Telvoro.h"
#include "record/StreamRecorder.h"
#include "source/StreamOutputPin.h"

int StartStreamRecording(StreamOutputPin& pin, const wchar_t* path, HostNotifier* events) {
  if (pin.Recording().IsRecording()) return TELVORO_ERROR_OUT_OF_ORDER;
  AviStreamFormat format;
  if (!pin.RecordingFormat(&format)) return TELVORO_ERROR_FORMAT_NOT_SUPPORTED;
  std::unique_ptr<RecordingFile> file = OpenRecordingFile(path);
  if (file == nullptr) return TELVORO_ERROR_SYSTEM;
  // Posted from the recorder's thread; the notifier never waits for the host, and it outlives
  // the pin, which ends the recorder.
  const int streamNumber = pin.StreamNumber();
  // Captures the number by value, since this runs later on another thread.
  auto ended = [events, streamNumber] {
    events->Post(TELVORO_EVENT_RECORDING_FAILED, streamNumber);
  };
  std::unique_ptr<StreamRecorder> recorder =
      StreamRecorder::Start(std::move(file), format, pin.Recording().Counters(), ended);
  if (recorder == nullptr) {
    // The file was created above, so a recorder that did not start must not leave it behind.
    DeleteFileW(path);
    return TELVORO_ERROR_SYSTEM;
  }
  pin.Recording().Put(std::move(recorder));
  return TELVORO_OK;
}

int StopStreamRecording(StreamOutputPin& pin) {
  if (!pin.Recording().IsRecording()) return TELVORO_ERROR_OUT_OF_ORDER;
  // Take empties the slot either way; its result tells whether the file was completed.
  return pin.Recording().Take() ? TELVORO_OK : TELVORO_ERROR_SYSTEM;
}
