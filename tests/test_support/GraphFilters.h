#pragma once

#include "framework/ComRef.h"
#include "framework/RuntimeServices.h"

// Takes every filter out of `graph`, first to last; stops at the first that will not go.
inline void RemoveAllFilters(IFilterGraph* graph) {
  ComRef<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Put()))) return;
  ComRef<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    if (FAILED(graph->RemoveFilter(filter.Get()))) return;
    filters->Reset();
  }
}

// How many filters `graph` holds; -1 when it cannot say.
inline int FiltersIn(IFilterGraph* graph) {
  ComRef<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Put()))) return -1;
  int count = 0;
  ComRef<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) ++count;
  return count;
}
