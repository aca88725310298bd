// The copy procedure every creation function and Clone follow: a new empty
// value, Init, then Assign from the source; any failure releases the new
// value and answers NULL with the failing status.
#pragma once

#include "discovery/disc_Object.h"

template <class T>
T* disc_CopyOf(DiscObject* source, DiscStatus* status) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  T* value = new (std::nothrow) T();
  if (!value) {
    *status = kDiscNoMemory;
    return nullptr;
  }
  // Init does nothing for the classes without a second step.
  DiscStatus rc = value->Init();
  if (rc == kDiscOk) rc = value->Assign(source);
  if (rc != kDiscOk) {
    value->Release();
    *status = rc;
    return nullptr;
  }
  *status = kDiscOk;
  return value;
}

// Clone of a value of class T.
template <class T>
DiscObject* disc_CloneOf(T* self, DiscStatus* status) {
  T* copy = disc_CopyOf<T>(static_cast<DiscObject*>(self), status);
  return copy ? static_cast<DiscObject*>(copy) : nullptr;
}
