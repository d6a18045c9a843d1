#pragma once

#include "framework/RuntimeServices.h"

// The picture a stream's video renderer shows, saved as a BMP file at the stream's own size:
// for the streams whose samples are not the picture itself (compressed video, and RGB the
// library does not copy). Asks the renderer through IBasicVideo::GetCurrentImage. The default
// video renderer (VMR-7) answers while the graph runs; the GDI video renderer only while it is
// paused, so that renderer alone is paused for the copy and run again at the graph's start
// time: its picture stays, and the stream's worker waits in its delivery meanwhile.
//
// Host's thread. TELVORO_OK, or TELVORO_ERROR_NO_FRAME (nothing shown yet),
// TELVORO_ERROR_SNAPSHOT_REFUSED (the renderer hands out no picture), TELVORO_ERROR_SYSTEM (the
// file cannot be written; no file is left).
int SaveRendererPicture(IVideoWindow* window, REFERENCE_TIME graphStart, const char* path);
