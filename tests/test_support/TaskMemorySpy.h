#pragma once

#include <set>

#include "base/ReentrantLock.h"
#include "framework/RuntimeServices.h"

// Watches COM task memory while it is registered: every block handed out, every block freed,
// frees of blocks that were already freed (which it stops before they reach the heap), and on
// request makes the next allocations fail. The test owns it and registers it for the span it
// checks; the spy must outlive its registration. Any thread may allocate while it is
// registered, so its books are kept under a lock.
class TaskMemorySpy : public IMallocSpy {
 public:
  TaskMemorySpy() = default;
  ~TaskMemorySpy();
  TaskMemorySpy(const TaskMemorySpy&) = delete;
  TaskMemorySpy& operator=(const TaskMemorySpy&) = delete;

  HRESULT Register();
  // Frees the blocks withheld by failed allocations, then revokes the registration.
  HRESULT Revoke();
  // The next `count` allocations return null.
  void FailNextAllocations(int count);

  int Allocations();
  int Frees();
  // Blocks handed out while registered and not yet freed.
  int Outstanding();
  // Frees of a block this spy had already seen freed.
  int RepeatedFrees();

  // IUnknown: counted, but the spy belongs to its owner and is never deleted through Release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IMallocSpy
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T requested) override;
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override;
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL spied) override;
  void STDMETHODCALLTYPE PostFree(BOOL spied) override;
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T requested, void** actualRequest,
                                      BOOL spied) override;
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL spied) override;
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL spied) override;
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL spied) override;
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL spied) override;
  int STDMETHODCALLTYPE PostDidAlloc(void* request, BOOL spied, int actual) override;
  void STDMETHODCALLTYPE PreHeapMinimize() override;
  void STDMETHODCALLTYPE PostHeapMinimize() override;

 private:
  ReentrantLock lock;
  LONG references = 0;
  bool registered = false;
  int failuresLeft = 0;      // guarded by lock
  int allocations = 0;       // guarded by lock
  int frees = 0;             // guarded by lock
  int repeatedFrees = 0;     // guarded by lock
  std::set<void*> live;      // guarded by lock
  std::set<void*> freed;     // guarded by lock; blocks freed and not handed out again
  std::set<void*> withheld;  // guarded by lock; real blocks behind failed allocations
};
