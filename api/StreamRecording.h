#pragma once

// Recording a stream of the started playback to an AVI file. The exports call these on the
// host's thread; each stream's recording lives in its pin's RecordingSlot, so the teardown of
// the playback, which deletes the pins, closes every recording still running.

// Starts recording the stream to the file at `path`: TELVORO_OK, or
// TELVORO_ERROR_STREAM_NOT_OFFERED, TELVORO_ERROR_OUT_OF_ORDER (it records already),
// TELVORO_ERROR_FORMAT_NOT_SUPPORTED (not video with a VIDEOINFOHEADER), TELVORO_ERROR_SYSTEM
// (the file cannot be created or its header written; no file is left).
int StartStreamRecording(int streamNumber, const char* path);

// Ends the stream's recording: TELVORO_OK once its file is complete, TELVORO_ERROR_SYSTEM when
// it had ended by itself, TELVORO_ERROR_STREAM_NOT_OFFERED or TELVORO_ERROR_OUT_OF_ORDER (no
// recording).
int StopStreamRecording(int streamNumber);
