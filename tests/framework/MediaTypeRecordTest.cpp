/*
 * Pins down who owns what in a media type: the format block in task memory and the reference on
 * the attached object. The MediaTypeTest cases copy, assign, reset and dispose of types while a
 * spy counts task memory and a CountingUnknown counts references, so a leak or a double free fails
 * the test even if the fields look right. The MediaTypeComparison cases need no spy; they run
 * tables of small changes to one base type through the comparison functions.
 */
#include "framework/MediaTypeRecord.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support/CountingUnknown.h"
#include "test_support/TaskMemorySpy.h"

namespace {

const BYTE kBlock[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
// Equal to kBlock except for the last byte, so a comparison has to read all six bytes to tell them
// apart.
const BYTE kOtherBlock[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x61};

// Fills a caller-owned type whose block is borrowed, not owned: comparisons never free it.
AM_MEDIA_TYPE VideoType(const BYTE* block = kBlock, ULONG size = sizeof(kBlock)) {
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_RGB24;
  type.bFixedSizeSamples = TRUE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = 230400;
  type.formattype = FORMAT_VideoInfo;
  type.cbFormat = size;
  type.pbFormat = const_cast<BYTE*>(block);
  return type;
}

// The copy comes from CoTaskMemAlloc, so the spy counts it and the caller has to hand it to
// CoTaskMemFree or to a type that will.
BYTE* TaskCopy(const BYTE* bytes, size_t size) {
  BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
  std::memcpy(block, bytes, size);
  return block;
}

// The defaults are not all zero: samples count as fixed in size, with a size of 1.
void ExpectDefaults(const AM_MEDIA_TYPE& type) {
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.majortype));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.subtype));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.formattype));
  EXPECT_EQ(TRUE, type.bFixedSizeSamples);
  EXPECT_EQ(FALSE, type.bTemporalCompression);
  EXPECT_EQ(1u, type.lSampleSize);
  EXPECT_EQ(nullptr, type.pUnk);
  EXPECT_EQ(0u, type.cbFormat);
  EXPECT_EQ(nullptr, type.pbFormat);
}

// Every test runs with task memory watched: each block taken must be freed exactly once.
class MediaTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, spy.Register()); }
  // The counts are read before Revoke, while the spy is still registered. Records local to a test
  // body are already destroyed by now, so what their destructors freed is included.
  void TearDown() override {
    EXPECT_EQ(0, spy.Outstanding()) << "task memory taken and never freed";
    EXPECT_EQ(0, spy.RepeatedFrees()) << "task memory freed twice";
    EXPECT_EQ(S_OK, spy.Revoke());
  }

  TaskMemorySpy spy;
};

TEST_F(MediaTypeTest, RecordStartsAtDefaultsAndResetTypeFreesNothing) {
  MediaTypeRecord record;
  ExpectDefaults(record);

  CountingUnknown attached;
  AM_MEDIA_TYPE owned = VideoType();
  owned.pbFormat = TaskCopy(kBlock, sizeof(kBlock));
  owned.pUnk = &attached;
  attached.AddRef();
  // ResetType overwrites the pointer without freeing it, so the address is kept here for the test
  // to free afterwards. The reference on the attached object is likewise left for the test to
  // drop.
  BYTE* const block = owned.pbFormat;
  ResetType(&owned);
  ExpectDefaults(owned);
  EXPECT_EQ(0, spy.Frees());
  EXPECT_EQ(1, attached.references);
  CoTaskMemFree(block);
  attached.Release();
}

TEST_F(MediaTypeTest, CopyIsDeepAndTakesItsOwnReference) {
  CountingUnknown attached;
  AM_MEDIA_TYPE source = VideoType();
  source.bTemporalCompression = TRUE;
  // A bare assignment takes no reference, so the count of 1 seen below belongs to the copy alone.
  source.pUnk = &attached;
  {
    MediaTypeRecord copy;
    ASSERT_EQ(S_OK, CopyTypeInto(&copy, &source));
    EXPECT_EQ(1, spy.Allocations());
    EXPECT_NE(source.pbFormat, copy.pbFormat);
    EXPECT_EQ(0, std::memcmp(kBlock, copy.pbFormat, sizeof(kBlock)));
    EXPECT_EQ(sizeof(kBlock), copy.cbFormat);
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, copy.majortype));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB24, copy.subtype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, copy.formattype));
    EXPECT_EQ(TRUE, copy.bTemporalCompression);
    EXPECT_EQ(230400u, copy.lSampleSize);
    EXPECT_EQ(&attached, copy.pUnk);
    EXPECT_EQ(1, attached.references);

    // Releasing also clears the pointers and the length, which is what lets the destructor run
    // over the same record later without a second free.
    ReleaseTypeContents(&copy);
    EXPECT_EQ(1, spy.Frees());
    EXPECT_EQ(0, attached.references);
    EXPECT_EQ(nullptr, copy.pUnk);
    EXPECT_EQ(0u, copy.cbFormat);
    EXPECT_EQ(nullptr, copy.pbFormat);
  }
  EXPECT_EQ(1, spy.Frees());  // the record's destructor found nothing left to free
}

TEST_F(MediaTypeTest, TypeWithoutFormatLengthSharesItsPointerAndNeverFreesIt) {
  BYTE* const shared = TaskCopy(kBlock, sizeof(kBlock));
  // A length of 0 means that the type owns no block, whatever pbFormat holds. Copying therefore
  // passes the pointer along as it is, and releasing must leave it alone.
  AM_MEDIA_TYPE source = VideoType(shared, 0);
  {
    MediaTypeRecord copy;
    ASSERT_EQ(S_OK, Assign(&copy, &source));
    EXPECT_EQ(shared, copy.pbFormat);
    ReleaseTypeContents(&copy);
    EXPECT_EQ(shared, copy.pbFormat);  // left as it was: the record never owned it
  }
  EXPECT_EQ(1, spy.Allocations());  // only the test's own block
  EXPECT_EQ(0, spy.Frees());
  CoTaskMemFree(shared);
}

TEST_F(MediaTypeTest, AssignReplacesWhatTheRecordHeldAndAssigningItselfChangesNothing) {
  // Both objects are declared before the record and so outlive it: the record's destructor still
  // drops its reference on the second one.
  CountingUnknown first;
  CountingUnknown second;
  AM_MEDIA_TYPE firstType = VideoType();
  firstType.pUnk = &first;
  AM_MEDIA_TYPE secondType = VideoType(kOtherBlock, 3);
  secondType.majortype = MEDIATYPE_Audio;
  secondType.pUnk = &second;

  MediaTypeRecord record;
  ASSERT_EQ(S_OK, Assign(&record, &firstType));
  // The second Assign takes a new block and gives back the first one with its reference, which
  // makes two allocations and one free.
  ASSERT_EQ(S_OK, Assign(&record, &secondType));
  EXPECT_EQ(2, spy.Allocations());
  EXPECT_EQ(1, spy.Frees());
  EXPECT_EQ(0, first.references);
  EXPECT_EQ(1, second.references);
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, record.majortype));
  EXPECT_EQ(3u, record.cbFormat);
  EXPECT_EQ(0, std::memcmp(kOtherBlock, record.pbFormat, 3));

  BYTE* const block = record.pbFormat;
  // Releasing the old contents first would destroy the source when both are the same record. The
  // unchanged block address and counts show that nothing was released or copied.
  EXPECT_EQ(S_OK, Assign(&record, &record));
  EXPECT_EQ(block, record.pbFormat);
  EXPECT_EQ(0, std::memcmp(kOtherBlock, record.pbFormat, 3));
  EXPECT_EQ(1, second.references);
  EXPECT_EQ(2, spy.Allocations());
  EXPECT_EQ(1, spy.Frees());
}

TEST_F(MediaTypeTest, CopyWithoutTaskMemoryKeepsEveryOtherFieldAndTheReference) {
  struct Operation {
    const char* name;
    HRESULT (*copy)(MediaTypeRecord*, const AM_MEDIA_TYPE*);
  };
  // The lambdas give both functions one signature, so a single loop can hold them to the same
  // behaviour on failure.
  const Operation operations[] = {
      {"CopyTypeInto", [](MediaTypeRecord* target,
                          const AM_MEDIA_TYPE* source) { return CopyTypeInto(target, source); }},
      {"Assign",
       [](MediaTypeRecord* target, const AM_MEDIA_TYPE* source) { return Assign(target, source); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    CountingUnknown attached;
    AM_MEDIA_TYPE source = VideoType();
    source.pUnk = &attached;
    MediaTypeRecord target;
    // Armed only after the target is built, so that the one failing allocation is the format
    // block's.
    spy.FailNextAllocations(1);
    EXPECT_EQ(E_OUTOFMEMORY, operation.copy(&target, &source));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, target.majortype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, target.formattype));
    EXPECT_EQ(230400u, target.lSampleSize);
    // Length and pointer are cleared together, so the target never points at the source's block.
    // The reference has been taken even though the copy failed, so the caller still has to release
    // the target's contents.
    EXPECT_EQ(0u, target.cbFormat);
    EXPECT_EQ(nullptr, target.pbFormat);
    EXPECT_EQ(1, attached.references);
    ReleaseTypeContents(&target);
    EXPECT_EQ(0, attached.references);
  }
}

TEST_F(MediaTypeTest, DisposeTaskTypeFreesTheStructureAndWhatItHolds) {
  CountingUnknown attached;
  AM_MEDIA_TYPE source = VideoType();
  source.pUnk = &attached;
  auto* handedOut = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  ASSERT_NE(nullptr, handedOut);
  // The target is raw task memory with undefined contents. CopyTypeInto must overwrite it without
  // releasing anything it seems to hold, which is where it differs from Assign.
  ASSERT_EQ(S_OK, CopyTypeInto(handedOut, &source));
  EXPECT_EQ(2, spy.Allocations());

  DisposeTaskType(handedOut);
  // Two frees: one for the format block and one for the structure itself.
  EXPECT_EQ(2, spy.Frees());
  EXPECT_EQ(0, attached.references);

  DisposeTaskType(nullptr);
  EXPECT_EQ(2, spy.Frees());
}

// One change made to a copy of VideoType(), and what the comparison then answers.
struct TypeCase {
  const char* name;
  void (*change)(AM_MEDIA_TYPE*);
  BOOL expected;
};

// A global, because the table's lambdas become plain function pointers and so cannot capture a
// local object.
CountingUnknown gAttached;

TEST(MediaTypeComparison, SameTypeLooksAtTheTypesAndTheFormatBlockOnly) {
  const TypeCase cases[] = {
      {"identical", [](AM_MEDIA_TYPE*) {}, TRUE},
      {"sample size", [](AM_MEDIA_TYPE* t) { t->lSampleSize = 7; }, TRUE},
      {"fixed size", [](AM_MEDIA_TYPE* t) { t->bFixedSizeSamples = FALSE; }, TRUE},
      {"temporal", [](AM_MEDIA_TYPE* t) { t->bTemporalCompression = TRUE; }, TRUE},
      {"attached object", [](AM_MEDIA_TYPE* t) { t->pUnk = &gAttached; }, TRUE},
      {"equal block elsewhere",
       [](AM_MEDIA_TYPE* t) {
         // Static, because the comparison reads the block after the lambda has returned.
         static BYTE same[sizeof(kBlock)];
         std::memcpy(same, kBlock, sizeof(kBlock));
         t->pbFormat = same;
       },
       TRUE},
      {"major type", [](AM_MEDIA_TYPE* t) { t->majortype = MEDIATYPE_Audio; }, FALSE},
      {"subtype", [](AM_MEDIA_TYPE* t) { t->subtype = MEDIASUBTYPE_RGB32; }, FALSE},
      {"format type", [](AM_MEDIA_TYPE* t) { t->formattype = FORMAT_WaveFormatEx; }, FALSE},
      {"shorter block", [](AM_MEDIA_TYPE* t) { t->cbFormat = 5; }, FALSE},
      {"last byte", [](AM_MEDIA_TYPE* t) { t->pbFormat = const_cast<BYTE*>(kOtherBlock); }, FALSE},
  };
  const AM_MEDIA_TYPE base = VideoType();
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AM_MEDIA_TYPE other = base;
    c.change(&other);
    EXPECT_EQ(c.expected, SameType(&base, &other));
    // Asked both ways round, since equality must not depend on which type comes first.
    EXPECT_EQ(c.expected, SameType(&other, &base));
  }

  // With both lengths at 0 there are no bytes to compare, so a null pointer and a stray one count
  // as equal.
  AM_MEDIA_TYPE noBlock = VideoType(nullptr, 0);
  AM_MEDIA_TYPE strayPointer = VideoType(kOtherBlock, 0);
  EXPECT_TRUE(SameType(&noBlock, &strayPointer));
}

// A null GUID in the pattern matches anything in that field. A null format type also switches off
// the comparison of the block, so another length or other bytes still match; with a concrete
// format type both must agree.
TEST(MediaTypeComparison, MatchesPatternTreatsNullTypesAsWildcards) {
  const TypeCase cases[] = {
      {"concrete and equal", [](AM_MEDIA_TYPE*) {}, TRUE},
      {"all wildcards, other block",
       [](AM_MEDIA_TYPE* p) {
         p->majortype = p->subtype = p->formattype = GUID_NULL;
         p->cbFormat = 2;
       },
       TRUE},
      {"format wildcard, other block",
       [](AM_MEDIA_TYPE* p) {
         p->formattype = GUID_NULL;
         p->pbFormat = const_cast<BYTE*>(kOtherBlock);
       },
       TRUE},
      {"subtype wildcard", [](AM_MEDIA_TYPE* p) { p->subtype = GUID_NULL; }, TRUE},
      {"major type wildcard", [](AM_MEDIA_TYPE* p) { p->majortype = GUID_NULL; }, TRUE},
      {"other major type", [](AM_MEDIA_TYPE* p) { p->majortype = MEDIATYPE_Audio; }, FALSE},
      {"other subtype", [](AM_MEDIA_TYPE* p) { p->subtype = MEDIASUBTYPE_RGB32; }, FALSE},
      {"other format type", [](AM_MEDIA_TYPE* p) { p->formattype = FORMAT_WaveFormatEx; }, FALSE},
      {"other block length", [](AM_MEDIA_TYPE* p) { p->cbFormat = 5; }, FALSE},
      {"other block bytes", [](AM_MEDIA_TYPE* p) { p->pbFormat = const_cast<BYTE*>(kOtherBlock); },
       FALSE},
      {"sample fields ignored",
       [](AM_MEDIA_TYPE* p) {
         p->lSampleSize = 0;
         p->bFixedSizeSamples = FALSE;
       },
       TRUE},
  };
  const AM_MEDIA_TYPE concrete = VideoType();
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AM_MEDIA_TYPE pattern = concrete;
    c.change(&pattern);
    EXPECT_EQ(c.expected, MatchesPattern(&concrete, &pattern));
  }

  // Wildcards belong to the pattern only: a partial concrete type does not match a full one.
  AM_MEDIA_TYPE partial = VideoType();
  partial.subtype = GUID_NULL;
  EXPECT_FALSE(MatchesPattern(&partial, &concrete));

  AM_MEDIA_TYPE noBlock = VideoType(nullptr, 0);
  AM_MEDIA_TYPE strayPointer = VideoType(kOtherBlock, 0);
  EXPECT_TRUE(MatchesPattern(&noBlock, &strayPointer));
}

// The subtype does not count: a type that lacks only that is still complete.
TEST(MediaTypeComparison, PartialTypeLacksAMajorTypeOrAFormatType) {
  const TypeCase cases[] = {
      {"complete", [](AM_MEDIA_TYPE*) {}, FALSE},
      {"no subtype only", [](AM_MEDIA_TYPE* t) { t->subtype = GUID_NULL; }, FALSE},
      {"no major type", [](AM_MEDIA_TYPE* t) { t->majortype = GUID_NULL; }, TRUE},
      {"no format type", [](AM_MEDIA_TYPE* t) { t->formattype = GUID_NULL; }, TRUE},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AM_MEDIA_TYPE type = VideoType();
    c.change(&type);
    EXPECT_EQ(c.expected, IsPartialType(&type));
  }
}

}  // namespace
