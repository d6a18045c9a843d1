#pragma once

#include "framework/RuntimeServices.h"
#include "record/FrameSnapshot.h"

// The picture a stream's video renderer shows, saved as a BMP file at the stream's own size:
// for the streams whose samples are not the picture itself (compressed video, and RGB the
// library does not copy). Asks the renderer through IBasicVideo::GetCurrentImage. The default
// video renderer (VMR-7) answers while the graph runs; the GDI video renderer only while it is
// paused, so that renderer alone is paused for the copy and run again at the graph's start
// time: its picture stays, and the stream's worker waits in its delivery meanwhile.
//
// The file is written by BitmapFile, under its rules.
//
// Host's thread. Saved, or NoFrame (nothing shown yet), FormatNotSupported (no window, or the
// renderer hands out no picture a BMP file holds), OutOfMemory, WriteFailed (the file cannot be
// written, or is read-only; no file is left).
FrameSnapshot::SaveResult SaveRendererPicture(IVideoWindow* window, REFERENCE_TIME graphStart,
                                              const wchar_t* path);
