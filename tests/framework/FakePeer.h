#pragma once

#include "framework/ComRef.h"
#include "tests/test_support/FakeAllocator.h"
#include "tests/test_support/FakeInputPin.h"

// The simplest downstream for an output pin: a FakeInputPin that offers a FakeAllocator of its
// own, which grants whatever is asked. Tests change either before connecting.
struct FakePeer {
  FakePeer() {
    allocator->AddRef();
    pin->ownAllocator = ComRef<IMemAllocator>(allocator.Get());
    pin->getAllocatorResult = S_OK;
  }

  ComRef<FakeInputPin> pin{new FakeInputPin()};
  ComRef<FakeAllocator> allocator{new FakeAllocator()};
};
