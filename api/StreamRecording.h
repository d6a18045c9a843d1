#pragma once

class HostNotifier;
class StreamOutputPin;

// Recording a stream of a started playback to an AVI file. Each stream's recording lives in its
// pin's RecordingSlot, so the teardown of the playback, which deletes the pins, closes every
// recording still running. The playback's calls use these on the host's thread of the call.

// Starts recording the pin's stream to the file at `path`, telling a recording that ends by
// itself to `events`: TELVORO_OK, or TELVORO_ERROR_OUT_OF_ORDER (it records already),
// TELVORO_ERROR_FORMAT_NOT_SUPPORTED (not video with a VIDEOINFOHEADER), TELVORO_ERROR_SYSTEM
// (the file cannot be created or its header written; no file is left).
int StartStreamRecording(StreamOutputPin& pin, const wchar_t* path, HostNotifier* events);

// Ends the pin's recording: TELVORO_OK once its file is complete, TELVORO_ERROR_SYSTEM when it
// had ended by itself, TELVORO_ERROR_OUT_OF_ORDER (no recording).
int StopStreamRecording(StreamOutputPin& pin);
