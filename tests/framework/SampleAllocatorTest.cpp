/*
 * Drives the sample allocator through its COM interfaces in the order a pin would: SetProperties,
 * Commit, GetBuffer, release, Decommit. NewAllocator stops after SetProperties, so each test that
 * uses it calls Commit itself before Take can hand out a sample. Samples are held in ComRef, so a
 * Reset or the end of a scope is what sends a buffer back. Several tests ask for a single 64-byte
 * buffer, which makes a second Take meet either a wait or the very buffer the last user gave back.
 */
#include "framework/SampleAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/ComRef.h"
#include "tests/test_support/ComApartment.h"

namespace {

// The aggregate is filled by position, so the arguments follow the member order cBuffers,
// cbBuffer, cbAlign, cbPrefix.
ALLOCATOR_PROPERTIES Properties(long buffers, long size, long align, long prefix) {
  return ALLOCATOR_PROPERTIES{buffers, size, align, prefix};
}

// The allocator comes back configured but not committed. A failed expectation marks the test as
// failed without stopping it, so the caller still receives the reference.
ComRef<IMemAllocator> NewAllocator(long buffers, long size, long align = 1, long prefix = 0) {
  ComRef<IMemAllocator> allocator;
  EXPECT_EQ(S_OK, SampleAllocator::Create(allocator.Put()));
  ALLOCATOR_PROPERTIES request = Properties(buffers, size, align, prefix);
  ALLOCATOR_PROPERTIES actual = {};
  EXPECT_EQ(S_OK, allocator->SetProperties(&request, &actual));
  return allocator;
}

// Callers test the returned reference for success and pass `result` only where the exact code
// matters. With flags of 0 the call blocks while every buffer is out. A return value that is not
// kept gives its sample back at the end of the statement.
ComRef<IMediaSample> Take(IMemAllocator* allocator, DWORD flags = 0, HRESULT* result = nullptr) {
  ComRef<IMediaSample> sample;
  const HRESULT got = allocator->GetBuffer(sample.Put(), nullptr, nullptr, flags);
  if (result != nullptr) *result = got;
  return sample;
}

// What the allocator refuses, in the order a pin's connection and state changes meet it.
TEST(SampleAllocator, RefusesWhatTheStandardAllocatorRefuses) {
  ComApartment apartment;
  ComRef<IMemAllocator> allocator;
  ASSERT_EQ(S_OK, SampleAllocator::Create(allocator.Put()));
  // Nothing has set a buffer count or size yet, so there is nothing to allocate.
  EXPECT_EQ(VFW_E_SIZENOTSET, allocator->Commit());
  ALLOCATOR_PROPERTIES actual = {};
  // 3 is not a power of two; 0 is the special case checked next.
  ALLOCATOR_PROPERTIES badAlign = Properties(1, 100, 3, 0);
  EXPECT_EQ(VFW_E_BADALIGN, allocator->SetProperties(&badAlign, &actual));
  ALLOCATOR_PROPERTIES good = Properties(1, 100, 0, 0);
  ASSERT_EQ(S_OK, allocator->SetProperties(&good, &actual));
  EXPECT_EQ(1, actual.cbAlign) << "an alignment of 0 is taken as 1";
  HRESULT got = S_OK;
  Take(allocator.Get(), 0, &got);
  EXPECT_EQ(VFW_E_NOT_COMMITTED, got);

  ASSERT_EQ(S_OK, allocator->Commit());
  // The properties are fixed while committed, even when the request repeats the values already in
  // force.
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator->SetProperties(&good, &actual));
  ComRef<IMediaSample> held = Take(allocator.Get());
  ASSERT_TRUE(held);
  ASSERT_EQ(S_OK, allocator->Decommit());
  // Decommit succeeds with a sample still out, but that sample's memory keeps the properties
  // locked until it returns.
  EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, allocator->SetProperties(&good, &actual));
  // The refused call takes nothing away from `held`; the Reset after it is what brings the buffer
  // back and unlocks SetProperties.
  EXPECT_EQ(E_INVALIDARG, allocator->ReleaseBuffer(held.Get())) << "still referenced";
  held.Reset();
  EXPECT_EQ(S_OK, allocator->SetProperties(&good, &actual));
}

// Each buffer begins on the alignment with its prefix before it, and no two overlap: every
// buffer is filled, prefix included, with a byte of its own, and every byte is then still its.
TEST(SampleAllocator, BuffersAreAlignedWithRoomForTheirPrefix) {
  ComApartment apartment;
  const long kSize = 1000;
  for (long align : {1L, 16L, 64L}) {
    for (long prefix : {0L, 3L, 32L}) {
      SCOPED_TRACE("align " + std::to_string(align) + ", prefix " + std::to_string(prefix));
      ComRef<IMemAllocator> allocator = NewAllocator(3, kSize, align, prefix);
      ASSERT_EQ(S_OK, allocator->Commit());
      // Keeping all three samples referenced forces three different buffers. Were each released in
      // turn, one buffer could serve every pass and an overlap would go unseen.
      std::vector<ComRef<IMediaSample>> samples;
      std::vector<BYTE*> data;
      for (int i = 0; i < 3; ++i) {
        samples.push_back(Take(allocator.Get()));
        ASSERT_TRUE(samples.back());
        BYTE* pointer = nullptr;
        ASSERT_EQ(S_OK, samples.back()->GetPointer(&pointer));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pointer) % static_cast<uintptr_t>(align));
        EXPECT_EQ(kSize, samples.back()->GetSize());
        // The fill starts at the prefix, not at the pointer: with a prefix of 32 it covers 1032
        // bytes, beginning 32 before the data.
        std::memset(pointer - prefix, i + 1, static_cast<size_t>(prefix + kSize));
        data.push_back(pointer);
      }
      // Checked only after all three fills, so a later buffer that reached into an earlier one
      // shows up. With a prefix of 3, data[0][-3] must still be 1 after 2 and 3 were written
      // elsewhere.
      for (int i = 0; i < 3; ++i) {
        for (long at = -prefix; at < kSize; ++at) ASSERT_EQ(i + 1, data[i][at]);
      }
    }
  }
}

// With its one buffer out, a GetBuffer that may not wait fails at once, one that waits gets the
// buffer when it comes back, and a Decommit ends a wait with VFW_E_NOT_COMMITTED.
TEST(SampleAllocator, AWaitForABufferEndsWhenOneComesBackOrOnDecommit) {
  ComApartment apartment;
  ComRef<IMemAllocator> allocator = NewAllocator(1, 64);
  ASSERT_EQ(S_OK, allocator->Commit());
  ComRef<IMediaSample> first = Take(allocator.Get());
  ASSERT_TRUE(first);
  HRESULT got = S_OK;
  EXPECT_FALSE(Take(allocator.Get(), AM_GBF_NOWAIT, &got));
  EXPECT_EQ(VFW_E_TIMEOUT, got);

  // E_PENDING means that the waiter has no result yet. It is replaced twice: by the outcome of the
  // second Take, then by the code of the fourth.
  std::atomic<HRESULT> waited{E_PENDING};
  std::thread waiter([&] {
    ComRef<IMediaSample> second = Take(allocator.Get());
    waited = second ? S_OK : E_FAIL;
    // Without this the thread would itself hold the only buffer and block on its third Take.
    second.Reset();
    HRESULT last = S_OK;
    ComRef<IMediaSample> third = Take(allocator.Get(), 0, nullptr);
    // `third` keeps the only buffer for the rest of the lambda, so only the Decommit can end this
    // wait.
    ComRef<IMediaSample> fourth = Take(allocator.Get(), 0, &last);
    waited = last;
  });
  Sleep(50);
  EXPECT_EQ(E_PENDING, waited.load()) << "the wait must hold while the buffer is out";
  first.Reset();
  // Allows up to 1000 x 10 ms, about ten seconds, but leaves as soon as a result is stored.
  for (int i = 0; i < 1000 && waited.load() == E_PENDING; ++i) Sleep(10);
  EXPECT_EQ(S_OK, waited.load());
  Sleep(50);  // the waiter holds its third sample and waits for a fourth
  ASSERT_EQ(S_OK, allocator->Decommit());
  waiter.join();
  EXPECT_EQ(VFW_E_NOT_COMMITTED, waited.load());
}

// A sample comes back to its next user as new, whatever the last one set on it.
TEST(SampleAllocator, ASampleComesBackAsNew) {
  ComApartment apartment;
  ComRef<IMemAllocator> allocator = NewAllocator(1, 64);
  ASSERT_EQ(S_OK, allocator->Commit());
  {
    // The end of this scope releases the sample, so the single buffer is free for the Take that
    // follows.
    ComRef<IMediaSample> sample = Take(allocator.Get());
    REFERENCE_TIME start = 10;
    REFERENCE_TIME stop = 20;
    LONGLONG mediaStart = 1;
    LONGLONG mediaStop = 2;
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(TRUE);
    sample->SetPreroll(TRUE);
    ASSERT_EQ(S_OK, sample->SetMediaType(&type));
    ASSERT_EQ(S_OK, sample->SetActualDataLength(64));
    // One byte more than the 64-byte buffer is refused.
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, sample->SetActualDataLength(65));
  }
  ComRef<IMediaSample> again = Take(allocator.Get());
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  LONGLONG mediaStart = 0;
  LONGLONG mediaStop = 0;
  // Starts as a non-null dummy so that the null check below proves GetMediaType wrote the pointer.
  AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, again->GetTime(&start, &stop));
  EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, again->GetMediaTime(&mediaStart, &mediaStop));
  EXPECT_EQ(S_FALSE, again->IsSyncPoint());
  EXPECT_EQ(S_FALSE, again->IsDiscontinuity());
  EXPECT_EQ(S_FALSE, again->IsPreroll());
  EXPECT_EQ(S_FALSE, again->GetMediaType(&type));
  EXPECT_EQ(nullptr, type);
  EXPECT_EQ(0, again->GetActualDataLength());
}

// Walks the three states of a sample's time: both ends set, start only, and none. With only a
// start of 100, GetTime still succeeds but reports VFW_S_NO_STOP_TIME and a stop one unit later,
// 101.
TEST(SampleAllocator, SampleTimesAsTheyWereSet) {
  ComApartment apartment;
  ComRef<IMemAllocator> allocator = NewAllocator(1, 64);
  ASSERT_EQ(S_OK, allocator->Commit());
  ComRef<IMediaSample> sample = Take(allocator.Get());
  REFERENCE_TIME start = 100;
  REFERENCE_TIME stop = 300;
  REFERENCE_TIME readStart = 0;
  REFERENCE_TIME readStop = 0;
  sample->SetTime(&start, &stop);
  EXPECT_EQ(S_OK, sample->GetTime(&readStart, &readStop));
  EXPECT_EQ(100, readStart);
  EXPECT_EQ(300, readStop);
  sample->SetTime(&start, nullptr);
  EXPECT_EQ(VFW_S_NO_STOP_TIME, sample->GetTime(&readStart, &readStop));
  EXPECT_EQ(101, readStop);
  sample->SetTime(nullptr, nullptr);
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&readStart, &readStop));
}

// A sample still held keeps its allocator: the last user may release it after the allocator's
// owner has let the allocator go.
TEST(SampleAllocator, TheAllocatorOutlivesItsSamples) {
  ComApartment apartment;
  ComRef<IMemAllocator> allocator = NewAllocator(1, 64);
  ASSERT_EQ(S_OK, allocator->Commit());
  ComRef<IMediaSample> sample = Take(allocator.Get());
  ASSERT_EQ(S_OK, allocator->Decommit());
  // Drops the test's own reference; from here the sample is what must keep the buffer memory
  // alive.
  allocator.Reset();
  BYTE* pointer = nullptr;
  ASSERT_EQ(S_OK, sample->GetPointer(&pointer));
  // Writing all 64 bytes touches the whole buffer, not merely the pointer to it.
  std::memset(pointer, 0x5A, 64);
  EXPECT_EQ(S_OK, sample->SetActualDataLength(64));
  sample.Reset();
}

}  // namespace
