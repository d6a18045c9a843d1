/*
 * Creates the test filter and takes the caller's reference before returning a raw pointer, which
 * stays usable only while the filter is still referenced.
 */
#include "tests/framework/PushSourceTestFilter.h"

// {5B0D6E2A-3C41-4F7E-9A1D-2E8C7B6F4A10}
const CLSID PushSourceTestFilter::kClassId = {
    0x5b0d6e2a, 0x3c41, 0x4f7e, {0x9a, 0x1d, 0x2e, 0x8c, 0x7b, 0x6f, 0x4a, 0x10}};

PushSourceTestFilter::PushSourceTestFilter() : SourceFilterBase(nullptr, kClassId) {}

PushSourceTestFilter* PushSourceTestFilter::Make(ComRef<IBaseFilter>* owner) {
  auto* filter = new PushSourceTestFilter();
  filter->BaseFilter()->AddRef();
  *owner = ComRef<IBaseFilter>(filter->BaseFilter());
  return filter;
}
