#pragma once

#include "framework/MediaTypeRecord.h"

// Fills `type` with an uncompressed video type: MEDIATYPE_Video, the given subtype, and a
// FORMAT_VideoInfo block (VIDEOINFOHEADER) for a bottom-up frame of the given size and depth.
// Whatever the record held before is released. E_OUTOFMEMORY when the block cannot be made.
HRESULT FillVideoType(MediaTypeRecord* type, REFGUID subtype, WORD bitCount, LONG width,
                      LONG height);
