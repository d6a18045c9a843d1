/*
 * Tests reference counting and interface lookup in the framework's base object through a small
 * probe that publishes IPersist. The probe can be reached by its own IUnknown or by the published
 * interface. Standing alone, both lead to one count; under an outer object, the published
 * interface passes its calls to the outer one while the own IUnknown keeps the probe's count. An
 * object starts at zero references, so each test takes one before it releases, and the destruction
 * counter shows when the object really went away.
 */
#include "framework/ObjectBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/PublishedObject.h"
#include "test_support/CountingUnknown.h"

namespace {

const CLSID kProbeClass = {
    0x3c7e1a52, 0x0d4b, 0x4f0e, {0x9a, 0x11, 0x5e, 0x21, 0x70, 0x8c, 0x44, 0x19}};
// An interface that the probe does not implement, used for lookups that must fail.
const IID kUnknownInterface = {
    0x9d2f5b07, 0x61c3, 0x4a8e, {0xb4, 0x2d, 0x03, 0x77, 0xe1, 0x5a, 0x90, 0x6c}};

// A small framework object publishing IPersist. It counts its destructions in a counter the
// test owns; when asked it takes and drops a reference on itself while being destroyed, as a
// pin does when it lets go of its filter.
class ProbeObject : public PublishedObject<IPersist> {
 public:
  ProbeObject(IUnknown* outer, int* destructions, bool touchWhileDying = false)
      : PublishedObject(outer), destructions(destructions), touchWhileDying(touchWhileDying) {}
  // Taking and dropping a reference here brings the count back to zero inside the destructor. If
  // that Release started another destruction, the counter would be raised more than once.
  ~ProbeObject() override {
    if (touchWhileDying) {
      AddRef();
      Release();
    }
    ++*destructions;
  }

  // Answers for IPersist and leaves everything else to the base, including a null out pointer, for
  // which the base returns E_POINTER.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override {
    if (object && IsEqualGUID(iid, IID_IPersist)) {
      return HandOutInterface(static_cast<IPersist*>(this), object);
    }
    return PublishedObject::InnerQueryInterface(iid, object);
  }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = kProbeClass;
    return S_OK;
  }

 private:
  int* const destructions;
  const bool touchWhileDying;
};

TEST(ObjectBaseCounting, CountRisesFromZeroAndOnlyTheLastReleaseDestroys) {
  int destructions = 0;
  IUnknown* object = (new ProbeObject(nullptr, &destructions))->OwnUnknown();
  EXPECT_EQ(1u, object->AddRef());
  EXPECT_EQ(2u, object->AddRef());
  EXPECT_EQ(1u, object->Release());
  EXPECT_EQ(0, destructions);
  EXPECT_EQ(0u, object->Release());
  EXPECT_EQ(1, destructions);
}

TEST(ObjectBaseCounting, ReferenceTakenAndDroppedDuringDestructionDestroysOnce) {
  int destructions = 0;
  ProbeObject* object = new ProbeObject(nullptr, &destructions, true);
  IPersist* persist = object;
  persist->AddRef();
  // The outer Release still has to report 0, although the destructor moved the count up and down
  // in the meantime.
  EXPECT_EQ(0u, persist->Release());
  EXPECT_EQ(1, destructions);
}

TEST(ObjectBaseCounting, CountsFromManyThreadsAtOnceStayExact) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  int destructions = 0;
  ProbeObject* object = new ProbeObject(nullptr, &destructions);
  IPersist* persist = object;
  persist->AddRef();  // the test's own reference keeps the object alive throughout

  // Release runs on the worker threads, so returns of zero are gathered in an atomic and checked
  // once all have been joined.
  std::atomic<int> zeroReturns{0};
  // Holds the threads back until all eight exist, so that their 20000 rounds overlap as much as
  // possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) persist->AddRef();
      for (int i = 0; i < kRounds; ++i) {
        if (persist->Release() == 0) zeroReturns.fetch_add(1);
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(0, zeroReturns.load());
  EXPECT_EQ(0, destructions);
  // If the 160000 pairs of AddRef and Release cancelled out, one reference is left and this call
  // makes it 2. A lost update would give another number.
  EXPECT_EQ(2u, persist->AddRef());  // exactly the test's reference was left
  persist->Release();
  EXPECT_EQ(0u, persist->Release());
  EXPECT_EQ(1, destructions);
}

// The object's own IUnknown and its published IPersist, the two doors a caller can come in by.
struct Door {
  const char* name;
  IUnknown* (*open)(ProbeObject*);
};
// Both lambdas return IUnknown*, but the second arrives there by way of IPersist, so its calls run
// through the published interface's own methods.
const Door kDoors[] = {
    {"own IUnknown", [](ProbeObject* object) { return object->OwnUnknown(); }},
    {"IPersist", [](ProbeObject* object) -> IUnknown* { return static_cast<IPersist*>(object); }},
};

// COM identity requires the same IUnknown pointer whichever interface is asked. Each lookup takes
// the count from 1 to 2, and the Release that follows brings it back to 1.
TEST(ObjectBaseLookup, IUnknownThroughAnyInterfaceIsTheOwnUnknownWithAReference) {
  int destructions = 0;
  ProbeObject* object = new ProbeObject(nullptr, &destructions);
  object->OwnUnknown()->AddRef();
  for (const Door& door : kDoors) {
    SCOPED_TRACE(door.name);
    void* found = nullptr;
    ASSERT_EQ(S_OK, door.open(object)->QueryInterface(IID_IUnknown, &found));
    EXPECT_EQ(static_cast<void*>(object->OwnUnknown()), found);
    EXPECT_EQ(1u, static_cast<IUnknown*>(found)->Release());  // the reference handed out
  }
  void* persist = nullptr;
  ASSERT_EQ(S_OK, object->OwnUnknown()->QueryInterface(IID_IPersist, &persist));
  EXPECT_EQ(static_cast<void*>(static_cast<IPersist*>(object)), persist);
  CLSID id = GUID_NULL;
  static_cast<IPersist*>(persist)->GetClassID(&id);
  EXPECT_TRUE(IsEqualGUID(kProbeClass, id));
  EXPECT_EQ(1u, static_cast<IPersist*>(persist)->Release());
  EXPECT_EQ(0u, object->OwnUnknown()->Release());
  EXPECT_EQ(1, destructions);
}

TEST(ObjectBaseLookup, UnknownInterfaceGivesNullAndNullOutPointerChangesNothing) {
  int destructions = 0;
  ProbeObject* object = new ProbeObject(nullptr, &destructions);
  object->OwnUnknown()->AddRef();
  for (const Door& door : kDoors) {
    SCOPED_TRACE(door.name);
    // Starts as a non-null address, so that finding null afterwards proves the failed lookup
    // cleared it.
    void* found = &destructions;
    EXPECT_EQ(E_NOINTERFACE, door.open(object)->QueryInterface(kUnknownInterface, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(E_POINTER, door.open(object)->QueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(E_POINTER, door.open(object)->QueryInterface(IID_IPersist, nullptr));
  }
  EXPECT_EQ(2u, object->OwnUnknown()->AddRef());  // no lookup above kept a reference
  object->OwnUnknown()->Release();
  EXPECT_EQ(0u, object->OwnUnknown()->Release());
}

TEST(ObjectBaseOuter, PublishedInterfacesGoToTheControllingObjectAndTheOwnUnknownDoesNot) {
  CountingUnknown outer;
  int destructions = 0;
  ProbeObject* object = new ProbeObject(&outer, &destructions);
  EXPECT_EQ(0, outer.references);  // construction takes no reference on it

  IPersist* persist = object;
  persist->AddRef();
  EXPECT_EQ(1, outer.references);
  void* found = nullptr;
  EXPECT_EQ(E_NOINTERFACE, persist->QueryInterface(IID_IPersist, &found));  // outer's answer
  EXPECT_TRUE(IsEqualGUID(IID_IPersist, outer.lastQueried));
  // HandOutInterface calls AddRef on the interface it is given. Here that is the delegating
  // IPersist, so the outer count goes from 1 to 2 and the two Releases below bring it back to 0.
  EXPECT_EQ(S_OK, HandOutInterface(persist, &found));  // counted where IPersist counts
  EXPECT_EQ(2, outer.references);
  persist->Release();
  persist->Release();
  EXPECT_EQ(0, outer.references);

  IUnknown* own = object->OwnUnknown();
  EXPECT_NE(static_cast<IUnknown*>(&outer), own);
  // The own IUnknown counts apart from the outer object: it starts at 0 here in spite of the
  // traffic above, and its last Release destroys the probe.
  EXPECT_EQ(1u, own->AddRef());
  EXPECT_EQ(0, outer.references);
  EXPECT_EQ(0u, own->Release());
  EXPECT_EQ(1, destructions);
}

TEST(ObjectBaseLookup, HandOutInterfaceRefusesANullOutPointer) {
  CountingUnknown target;
  EXPECT_EQ(E_POINTER, HandOutInterface(&target, nullptr));
  EXPECT_EQ(0, target.references);
}

}  // namespace
