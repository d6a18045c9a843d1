#include "framework/MediaTypeEnumerator.h"

#include <algorithm>
#include <limits>
#include <new>

#include "framework/MediaTypeRecord.h"
#include "framework/ObjectBase.h"
#include "framework/PinBase.h"

namespace {

// Moves the record's contents into a new task-memory media type, or returns null (the record
// keeps them) when there is no memory for one.
AM_MEDIA_TYPE* MoveToTaskMemory(MediaTypeRecord* record) {
  auto* moved = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (moved == nullptr) return nullptr;
  *moved = *static_cast<AM_MEDIA_TYPE*>(record);
  // The format block and pUnk now belong to the caller's copy.
  record->pUnk = nullptr;
  record->cbFormat = 0;
  record->pbFormat = nullptr;
  return moved;
}

}  // namespace

MediaTypeEnumerator::MediaTypeEnumerator(PinBase* pin, const MediaTypeEnumerator* source)
    : pin(pin) {
  pin->Pin()->AddRef();
  if (source == nullptr) {
    versionSnapshot = pin->MediaTypeVersion();
    return;
  }
  position = source->position;
  versionSnapshot = source->versionSnapshot;
}

MediaTypeEnumerator::~MediaTypeEnumerator() { pin->Pin()->Release(); }

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Next(ULONG requested, AM_MEDIA_TYPE** types,
                                                    ULONG* fetched) {
  if (types == nullptr) return E_POINTER;
  if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  if (fetched != nullptr) *fetched = 0;
  if (fetched == nullptr && requested > 1) return E_INVALIDARG;

  ULONG placed = 0;
  while (placed < requested) {
    MediaTypeRecord record;
    if (pin->ProposeMediaType(TakePosition(), &record) != S_OK) break;
    types[placed] = MoveToTaskMemory(&record);
    if (types[placed] == nullptr) break;
    ++placed;
  }
  if (fetched != nullptr) *fetched = placed;
  return placed == requested ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Skip(ULONG count) {
  if (count == 0) return S_OK;
  if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  const int64_t advanced = static_cast<int64_t>(position) + count;
  position = static_cast<int32_t>(std::min<int64_t>(advanced, std::numeric_limits<int32_t>::max()));
  // Whether the last skipped position holds a type tells whether the skip stayed in the list.
  MediaTypeRecord probe;
  return pin->ProposeMediaType(position - 1, &probe) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Reset() {
  position = 0;
  versionSnapshot = pin->MediaTypeVersion();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Clone(IEnumMediaTypes** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  if (!InSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // Born with the one reference that goes to the caller.
  *clone = new (std::nothrow) MediaTypeEnumerator(pin, this);
  return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Positions saturate at the largest int32 instead of wrapping around to negative ones.
int32_t MediaTypeEnumerator::TakePosition() {
  const int32_t taken = position;
  if (position < std::numeric_limits<int32_t>::max()) ++position;
  return taken;
}

bool MediaTypeEnumerator::InSync() { return pin->MediaTypeVersion() == versionSnapshot; }
