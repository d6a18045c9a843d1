#include "test_support/TaskMemorySpy.h"

TaskMemorySpy::~TaskMemorySpy() {
  if (registered) Revoke();
}

HRESULT TaskMemorySpy::Register() {
  const HRESULT result = CoRegisterMallocSpy(this);
  registered = SUCCEEDED(result);
  return result;
}

HRESULT TaskMemorySpy::Revoke() {
  std::set<void*> blocks;
  {
    ReentrantLock::Hold hold(&lock);
    blocks.swap(withheld);
  }
  // These were never handed out, so freeing them is not counted.
  for (void* block : blocks) CoTaskMemFree(block);
  const HRESULT result = CoRevokeMallocSpy();
  if (SUCCEEDED(result)) registered = false;
  return result;
}

void TaskMemorySpy::FailNextAllocations(int count) {
  ReentrantLock::Hold hold(&lock);
  failuresLeft = count;
}

int TaskMemorySpy::Allocations() {
  ReentrantLock::Hold hold(&lock);
  return allocations;
}

int TaskMemorySpy::Frees() {
  ReentrantLock::Hold hold(&lock);
  return frees;
}

int TaskMemorySpy::Outstanding() {
  ReentrantLock::Hold hold(&lock);
  return static_cast<int>(live.size());
}

int TaskMemorySpy::RepeatedFrees() {
  ReentrantLock::Hold hold(&lock);
  return repeatedFrees;
}

HRESULT STDMETHODCALLTYPE TaskMemorySpy::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMallocSpy)) {
    *object = static_cast<IMallocSpy*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TaskMemorySpy::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references));
}

ULONG STDMETHODCALLTYPE TaskMemorySpy::Release() {
  return static_cast<ULONG>(InterlockedDecrement(&references));
}

SIZE_T STDMETHODCALLTYPE TaskMemorySpy::PreAlloc(SIZE_T requested) { return requested; }

void* STDMETHODCALLTYPE TaskMemorySpy::PostAlloc(void* actual) {
  if (!actual) return nullptr;
  ReentrantLock::Hold hold(&lock);
  if (failuresLeft > 0) {
    --failuresLeft;
    withheld.insert(actual);
    return nullptr;
  }
  ++allocations;
  live.insert(actual);
  freed.erase(actual);
  return actual;
}

void* STDMETHODCALLTYPE TaskMemorySpy::PreFree(void* request, BOOL) {
  if (!request) return nullptr;
  ReentrantLock::Hold hold(&lock);
  if (live.erase(request)) {
    ++frees;
    freed.insert(request);
    return request;
  }
  if (freed.count(request)) {
    // Letting a second free through would corrupt the heap under the test.
    ++repeatedFrees;
    return nullptr;
  }
  return request;
}

void STDMETHODCALLTYPE TaskMemorySpy::PostFree(BOOL) {}

// Nothing under test reallocates task memory; reallocations pass through unwatched.
SIZE_T STDMETHODCALLTYPE TaskMemorySpy::PreRealloc(void* request, SIZE_T requested,
                                                   void** actualRequest, BOOL) {
  *actualRequest = request;
  return requested;
}

void* STDMETHODCALLTYPE TaskMemorySpy::PostRealloc(void* actual, BOOL) { return actual; }

void* STDMETHODCALLTYPE TaskMemorySpy::PreGetSize(void* request, BOOL) { return request; }

SIZE_T STDMETHODCALLTYPE TaskMemorySpy::PostGetSize(SIZE_T actual, BOOL) { return actual; }

void* STDMETHODCALLTYPE TaskMemorySpy::PreDidAlloc(void* request, BOOL) { return request; }

int STDMETHODCALLTYPE TaskMemorySpy::PostDidAlloc(void*, BOOL, int actual) { return actual; }

void STDMETHODCALLTYPE TaskMemorySpy::PreHeapMinimize() {}

void STDMETHODCALLTYPE TaskMemorySpy::PostHeapMinimize() {}
