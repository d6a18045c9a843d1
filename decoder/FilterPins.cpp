#include "decoder/FilterPins.h"

namespace FilterPins {

PinBase* At(int index, PinBase* input, PinBase* output) {
  if (index == 0) return input;
  if (index == 1) return output;
  return nullptr;
}

HRESULT Find(LPCWSTR id, PinBase* input, PinBase* output, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (lstrcmpW(id, L"In") == 0) *pin = input->Pin();
  if (lstrcmpW(id, L"Out") == 0) *pin = output->Pin();
  if (*pin == nullptr) return VFW_E_NOT_FOUND;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, long count,
                    long bytes) {
  if (request->cBuffers < count) request->cBuffers = count;
  if (request->cbBuffer < bytes) request->cbBuffer = bytes;
  ALLOCATOR_PROPERTIES granted = {};
  const HRESULT set = allocator->SetProperties(request, &granted);
  if (FAILED(set)) return set;
  return granted.cbBuffer >= bytes && granted.cBuffers >= 1 ? S_OK : E_FAIL;
}

}  // namespace FilterPins
