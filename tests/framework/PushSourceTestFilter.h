#pragma once

#include "framework/ComRef.h"
#include "framework/SourceFilterBase.h"

// The push source filter of the framework tests: SourceFilterBase as it is, with its registry
// open to inspection. Tests make it with Make, which hands the first reference to the caller;
// the filter deletes the streams still registered when that reference goes.
class PushSourceTestFilter : public SourceFilterBase {
 public:
  static const CLSID kClassId;

  static PushSourceTestFilter* Make(ComRef<IBaseFilter>* owner);

  SourceStreamBase* const* Registry() const { return pinArray; }

 private:
  PushSourceTestFilter();
};
