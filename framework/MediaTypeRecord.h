#pragma once

#include "framework/RuntimeServices.h"

// An owned media type with exactly the layout of AM_MEDIA_TYPE, so that it can stand wherever
// one is expected and be moved bit for bit into one. Its format block lives in COM task memory
// and is owned when cbFormat is nonzero; it holds one reference on a non-null pUnk. Not
// thread-safe: the owner's lock guards it.
class MediaTypeRecord : public AM_MEDIA_TYPE {
 public:
  // The default values: GUID_NULL types, bFixedSizeSamples TRUE, lSampleSize 1, nothing held.
  MediaTypeRecord();
  ~MediaTypeRecord();
  MediaTypeRecord(const MediaTypeRecord&) = delete;
  MediaTypeRecord& operator=(const MediaTypeRecord&) = delete;
};

// Writes the default values over every field without freeing what they held.
void ResetType(AM_MEDIA_TYPE* type);
// Frees the owned format block and releases pUnk.
void ReleaseTypeContents(AM_MEDIA_TYPE* type);
// Deep copy over the target's previous contents (not freed). E_OUTOFMEMORY when the format
// block cannot be copied: the target then has every other field and no format block.
HRESULT CopyTypeInto(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Frees a task-memory media type and its contents; null does nothing.
void DisposeTaskType(AM_MEDIA_TYPE* type);
// Replaces the record's contents by a deep copy of `source`; S_OK or E_OUTOFMEMORY.
HRESULT Assign(MediaTypeRecord* record, const AM_MEDIA_TYPE* source);
// Major type, subtype, format type and format block equal.
BOOL SameType(const AM_MEDIA_TYPE* type, const AM_MEDIA_TYPE* other);
// `type` matches `pattern`, whose GUID_NULL types are wildcards.
BOOL MatchesPattern(const AM_MEDIA_TYPE* type, const AM_MEDIA_TYPE* pattern);
// Major type or format type is GUID_NULL.
BOOL IsPartialType(const AM_MEDIA_TYPE* type);
