/*
 * Keeps an int inside the pointer-sized thread-local slot itself, cast through intptr_t; Get and
 * Set need a slot from a successful Allocate.
 */
#include "api/ThreadValue.h"

#include <cstdint>

bool ThreadValue::Allocate() {
  index = TlsAlloc();
  return index != TLS_OUT_OF_INDEXES;
}

void ThreadValue::Free() {
  if (index == TLS_OUT_OF_INDEXES) return;
  TlsFree(index);
  index = TLS_OUT_OF_INDEXES;
}

int ThreadValue::Get() const {
  return static_cast<int>(reinterpret_cast<intptr_t>(TlsGetValue(index)));
}

void ThreadValue::Set(int value) {
  TlsSetValue(index, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}
