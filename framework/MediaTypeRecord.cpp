/*
 * Copies, frees and compares AM_MEDIA_TYPE structures together with the format block and pUnk
 * reference they carry. ReleaseTypeContents and CopyTypeInto are the two halves of ownership:
 * Assign runs one and then the other, DisposeTaskType also frees the structure itself, and the
 * record's destructor is just the release. ResetType and CopyTypeInto overwrite without freeing,
 * so a target that holds something has to be released first. The comparisons look only at the
 * GUIDs and the format block, so types that differ in lSampleSize alone count as the same.
 */
#include "framework/MediaTypeRecord.h"

#include <cstring>
#include <type_traits>

// A record is moved bit for bit into task-memory AM_MEDIA_TYPEs and read as one by the runtime.
static_assert(sizeof(MediaTypeRecord) == sizeof(AM_MEDIA_TYPE), "record adds no fields");
static_assert(std::is_standard_layout<MediaTypeRecord>::value, "record keeps AM_MEDIA_TYPE layout");

namespace {

bool SameFormatBlock(const AM_MEDIA_TYPE* type, const AM_MEDIA_TYPE* other) {
  if (type->cbFormat != other->cbFormat) return false;
  // Two empty blocks are equal whatever their pointers hold, and memcmp is never reached with
  // them.
  if (type->cbFormat == 0) return true;
  return std::memcmp(type->pbFormat, other->pbFormat, type->cbFormat) == 0;
}

}  // namespace

MediaTypeRecord::MediaTypeRecord() : AM_MEDIA_TYPE() { ResetType(this); }

MediaTypeRecord::~MediaTypeRecord() { ReleaseTypeContents(this); }

void ResetType(AM_MEDIA_TYPE* type) {
  *type = AM_MEDIA_TYPE();
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = 1;
}

void ReleaseTypeContents(AM_MEDIA_TYPE* type) {
  if (type->cbFormat != 0) {
    CoTaskMemFree(type->pbFormat);
    type->cbFormat = 0;
    type->pbFormat = nullptr;
  }
  if (type->pUnk) {
    type->pUnk->Release();
    type->pUnk = nullptr;
  }
}

HRESULT CopyTypeInto(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  // Taken before the bit copy so that the source's block is what gets copied even when the
  // target and the source are the same structure.
  const BYTE* const sourceBlock = source->pbFormat;
  const ULONG blockSize = source->cbFormat;
  *target = *source;
  HRESULT result = S_OK;
  if (blockSize != 0) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(blockSize));
    if (target->pbFormat) {
      std::memcpy(target->pbFormat, sourceBlock, blockSize);
    } else {
      // A size without a block would make a later SameFormatBlock read through null.
      target->cbFormat = 0;
      result = E_OUTOFMEMORY;
    }
  }
  // Taken on both outcomes: releasing the target's contents always gives one reference back.
  if (target->pUnk) target->pUnk->AddRef();
  return result;
}

void DisposeTaskType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  ReleaseTypeContents(type);
  CoTaskMemFree(type);
}

HRESULT Assign(MediaTypeRecord* record, const AM_MEDIA_TYPE* source) {
  // Releasing first would free the very block that is about to be copied.
  if (source == record) return S_OK;
  ReleaseTypeContents(record);
  return CopyTypeInto(record, source);
}

BOOL SameType(const AM_MEDIA_TYPE* type, const AM_MEDIA_TYPE* other) {
  if (!IsEqualGUID(type->majortype, other->majortype)) return FALSE;
  if (!IsEqualGUID(type->subtype, other->subtype)) return FALSE;
  if (!IsEqualGUID(type->formattype, other->formattype)) return FALSE;
  return SameFormatBlock(type, other) ? TRUE : FALSE;
}

BOOL MatchesPattern(const AM_MEDIA_TYPE* type, const AM_MEDIA_TYPE* pattern) {
  if (!IsEqualGUID(pattern->majortype, GUID_NULL) &&
      !IsEqualGUID(pattern->majortype, type->majortype))
    return FALSE;
  if (!IsEqualGUID(pattern->subtype, GUID_NULL) && !IsEqualGUID(pattern->subtype, type->subtype))
    return FALSE;
  // A wildcard format type ends the match here, so the pattern's format block is ignored.
  if (IsEqualGUID(pattern->formattype, GUID_NULL)) return TRUE;
  if (!IsEqualGUID(pattern->formattype, type->formattype)) return FALSE;
  return SameFormatBlock(type, pattern) ? TRUE : FALSE;
}

// A GUID_NULL subtype alone does not count, so NegotiateMediaType tries such a type directly
// instead of enumerating.
BOOL IsPartialType(const AM_MEDIA_TYPE* type) {
  return IsEqualGUID(type->majortype, GUID_NULL) || IsEqualGUID(type->formattype, GUID_NULL);
}
