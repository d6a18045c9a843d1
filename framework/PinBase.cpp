#include "framework/PinBase.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "base/ReentrantLock.h"
#include "framework/ComRef.h"
#include "framework/FilterBase.h"
#include "framework/MediaTypeEnumerator.h"

namespace {

// E_FAIL, E_INVALIDARG and VFW_E_TYPE_NOT_ACCEPTED only say "not this type"; any other failure
// says more about why a connection cannot be made.
bool IsPlainRefusal(HRESULT result) {
  return result == E_FAIL || result == E_INVALIDARG || result == VFW_E_TYPE_NOT_ACCEPTED;
}

// What a refusal by AcceptsMediaType is reported as.
HRESULT TypeRefusal(HRESULT accepted) {
  if (SUCCEEDED(accepted) || accepted == E_FAIL || accepted == E_INVALIDARG) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return accepted;
}

}  // namespace

PinBase::PinBase(FilterBase* parentFilter, ReentrantLock* lock, const WCHAR* name,
                 PIN_DIRECTION direction)
    : PublishedObject(nullptr), direction(direction), lock(lock), parentFilter(parentFilter) {
  if (name == nullptr) return;
  const size_t length = wcslen(name);
  // Without memory for the copy the pin simply has no name.
  pinName = new (std::nothrow) WCHAR[length + 1];
  if (pinName != nullptr) wmemcpy(pinName, name, length + 1);
}

// The peer and the quality sink are not released here: a pin is deleted with its filter, after
// the graph has disconnected it. connectionType releases its own contents.
PinBase::~PinBase() { delete[] pinName; }

HRESULT STDMETHODCALLTYPE PinBase::InnerQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IPin)) return HandOutInterface(static_cast<IPin*>(this), object);
  if (IsEqualIID(iid, IID_IQualityControl)) {
    return HandOutInterface(static_cast<IQualityControl*>(this), object);
  }
  return ObjectBase::InnerQueryInterface(iid, object);
}

// Every reference on a pin is a reference on its filter, so the filter outlives its pins'
// users. A pin made without a filter counts for itself.
ULONG STDMETHODCALLTYPE PinBase::InnerAddRef() {
  if (parentFilter == nullptr) return ObjectBase::InnerAddRef();
  return parentFilter->BaseFilter()->AddRef();
}

ULONG STDMETHODCALLTYPE PinBase::InnerRelease() {
  if (parentFilter == nullptr) return ObjectBase::InnerRelease();
  return parentFilter->BaseFilter()->Release();
}

int PinBase::MediaTypeVersion() { return typeVersion; }

HRESULT PinBase::RunFrom(REFERENCE_TIME) { return S_OK; }

HRESULT PinBase::StoreMediaType(const AM_MEDIA_TYPE* type) { return Assign(&connectionType, type); }

HRESULT PinBase::ValidatePeer(IPin* other) {
  PIN_DIRECTION otherDirection = PINDIR_INPUT;
  // A peer that cannot tell its direction is given the benefit of the doubt.
  if (FAILED(other->QueryDirection(&otherDirection))) return S_OK;
  return otherDirection == direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr) return E_POINTER;
  ReentrantLock::Hold hold(lock);
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!FilterStopped() && !reconnectWhileActive) return VFW_E_NOT_STOPPED;
  const HRESULT negotiated = NegotiateMediaType(receivePin, type);
  if (SUCCEEDED(negotiated)) return S_OK;
  TearDownConnection();
  return negotiated;
}

HRESULT PinBase::NegotiateMediaType(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (type != nullptr && !IsPartialType(type)) return TryConnectWithType(receivePin, type);

  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    const bool ownPass = (pass == 0) == ownTypesFirst;
    ComRef<IEnumMediaTypes> types;
    IPin* offering = ownPass ? Pin() : receivePin;
    if (FAILED(offering->EnumMediaTypes(types.Put())) || !types) continue;
    const HRESULT tried = TryEnumeratedTypes(receivePin, type, types.Get());
    if (SUCCEEDED(tried)) return S_OK;
    // A pass that found nothing says less than a telling failure of the other pass.
    if (!IsPlainRefusal(tried) && tried != VFW_E_NO_ACCEPTABLE_TYPES) result = tried;
  }
  return result;
}

HRESULT PinBase::TryEnumeratedTypes(IPin* receivePin, const AM_MEDIA_TYPE* pattern,
                                    IEnumMediaTypes* types) {
  const HRESULT reset = types->Reset();
  if (FAILED(reset)) return reset;

  HRESULT firstTellingFailure = S_OK;
  for (;;) {
    AM_MEDIA_TYPE* candidate = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &candidate, &fetched) != S_OK || candidate == nullptr) {
      DisposeTaskType(candidate);
      break;
    }
    HRESULT outcome = VFW_E_NO_ACCEPTABLE_TYPES;
    if (pattern == nullptr || MatchesPattern(candidate, pattern)) {
      outcome = TryConnectWithType(receivePin, candidate);
      if (FAILED(outcome) && !IsPlainRefusal(outcome) && SUCCEEDED(firstTellingFailure)) {
        firstTellingFailure = outcome;
      }
    }
    DisposeTaskType(candidate);
    // Any success means the pin is now connected: trying another type would connect it twice.
    if (SUCCEEDED(outcome)) return S_OK;
  }
  return FAILED(firstTellingFailure) ? firstTellingFailure : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinBase::TryConnectWithType(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  const HRESULT valid = ValidatePeer(receivePin);
  if (FAILED(valid)) return AbandonAttempt(valid);
  const HRESULT accepted = AcceptsMediaType(type);
  if (accepted != S_OK) return AbandonAttempt(TypeRefusal(accepted));

  connectedPin = receivePin;
  connectedPin->AddRef();
  const HRESULT stored = StoreMediaType(type);
  if (FAILED(stored)) return AbandonAttempt(stored);
  const HRESULT received = receivePin->ReceiveConnection(Pin(), type);
  if (FAILED(received)) return AbandonAttempt(received);
  const HRESULT finished = FinishConnection(receivePin);
  if (SUCCEEDED(finished)) return finished;
  // The receiving pin has accepted the connection; it has to let go of it again.
  receivePin->Disconnect();
  return AbandonAttempt(finished);
}

HRESULT PinBase::AbandonAttempt(HRESULT failure) {
  TearDownConnection();
  if (connectedPin != nullptr) connectedPin->Release();
  connectedPin = nullptr;
  return failure;
}

HRESULT STDMETHODCALLTYPE PinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  ReentrantLock::Hold hold(lock);
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!FilterStopped() && !reconnectWhileActive) return VFW_E_NOT_STOPPED;
  const HRESULT valid = ValidatePeer(connector);
  if (FAILED(valid)) return AbandonAttempt(valid);
  const HRESULT accepted = AcceptsMediaType(type);
  if (accepted != S_OK) return AbandonAttempt(TypeRefusal(accepted));

  connectedPin = connector;
  connectedPin->AddRef();
  HRESULT result = StoreMediaType(type);
  if (SUCCEEDED(result)) result = FinishConnection(connector);
  if (SUCCEEDED(result)) return S_OK;
  // Undoing the connector's side is the connector's business.
  connectedPin->Release();
  connectedPin = nullptr;
  TearDownConnection();
  return result;
}

HRESULT STDMETHODCALLTYPE PinBase::Disconnect() {
  ReentrantLock::Hold hold(lock);
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  return DropConnection();
}

HRESULT PinBase::DropConnection() {
  if (!IsConnected()) return S_FALSE;
  const HRESULT torn = TearDownConnection();
  if (FAILED(torn)) return torn;
  connectedPin->Release();
  connectedPin = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  IPin* const peer = connectedPin;
  *pin = peer;
  if (peer == nullptr) return VFW_E_NOT_CONNECTED;
  peer->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  ReentrantLock::Hold hold(lock);
  if (!IsConnected()) {
    ResetType(type);
    return VFW_E_NOT_CONNECTED;
  }
  // Short of memory the caller gets the type without its format block, still with S_OK.
  CopyTypeInto(type, &connectionType);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = parentFilter != nullptr ? parentFilter->BaseFilter() : nullptr;
  if (info->pFilter != nullptr) info->pFilter->AddRef();
  lstrcpynW(info->achName, pinName != nullptr ? pinName : L"", MAX_PIN_NAME);
  info->dir = direction;
  return S_OK;
}

HRESULT PinBase::CopyName(LPWSTR* copy) const {
  if (copy == nullptr) return E_POINTER;
  const WCHAR* name = pinName != nullptr ? pinName : L"";
  const size_t bytes = (wcslen(name) + 1) * sizeof(WCHAR);
  *copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  if (*copy == nullptr) return E_OUTOFMEMORY;
  memcpy(*copy, name, bytes);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryDirection(PIN_DIRECTION* pinDirection) {
  if (pinDirection == nullptr) return E_POINTER;
  *pinDirection = direction;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  const HRESULT accepted = AcceptsMediaType(type);
  return FAILED(accepted) ? S_FALSE : accepted;
}

HRESULT STDMETHODCALLTYPE PinBase::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  // Born with the one reference that goes to the caller.
  *types = new (std::nothrow) MediaTypeEnumerator(this, nullptr);
  return *types != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// An output pin's segment means nothing to it: samples go out untimed.
HRESULT STDMETHODCALLTYPE PinBase::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

// Quality messages are never passed on (Notify refuses them), so the sink is not kept.
HRESULT STDMETHODCALLTYPE PinBase::SetSink(IQualityControl*) { return S_OK; }

bool PinBase::FilterStopped() const {
  return parentFilter == nullptr || parentFilter->State() == State_Stopped;
}
