// The library's exports: creation functions and the cast.
#include "discovery/disc_Addresses.h"
#include "discovery/disc_Counter64.h"
#include "discovery/disc_Create.h"
#include "discovery/disc_Null.h"
#include "discovery/disc_Numbers.h"
#include "discovery/disc_Oid.h"

namespace {

// A new empty value: constructor, then Init.
template <class T>
DiscObject* NewEmpty(DiscStatus* status) {
  T* value = new (std::nothrow) T();
  if (!value) {
    *status = kDiscNoMemory;
    return nullptr;
  }
  // Runs as a separate step because a constructor has no status to return; when it fails, the
  // value is released here and the caller gets only NULL and the status.
  DiscStatus rc = value->Init();
  if (rc != kDiscOk) {
    value->Release();
    *status = rc;
    return nullptr;
  }
  *status = kDiscOk;
  // DiscObject is a virtual base, so this conversion can change the address; it has to happen
  // while the concrete type is still known.
  return static_cast<DiscObject*>(value);
}

template <class T>
DiscObject* Copy(DiscObject* source, DiscStatus* status) {
  T* value = disc_CopyOf<T>(source, status);
  return value ? static_cast<DiscObject*>(value) : nullptr;
}

}  // namespace

// For a NULL value *out keeps its old content, so a caller should set it to NULL first, as
// DiscCast does.
TAVO_EXPORT void DiscGetInterface(DiscObject* value, std::uint32_t id, void** out) {
  if (value && out) value->GetInterface(id, out);
}

TAVO_EXPORT DiscObject* DiscCreateValue(DiscTypeCode code, DiscStatus* status) {
  DiscStatus local = kDiscOk;
  // NewEmpty writes through status without testing it, so it needs a target even when the caller
  // wants none.
  if (!status) status = &local;
  switch (code) {
    case kDiscTypeInteger: return NewEmpty<DiscIntegerValue>(status);
    case kDiscTypeOctetString: return NewEmpty<DiscByteValue>(status);
    case kDiscTypeNull: return NewEmpty<DiscNullValue>(status);
    case kDiscTypeOid: return NewEmpty<DiscOidValue>(status);
    case kDiscTypeIpAddress: return NewEmpty<DiscIpAddressValue>(status);
    case kDiscTypeCounter32: return NewEmpty<DiscCounter32Value>(status);
    case kDiscTypeGauge32: return NewEmpty<DiscGauge32Value>(status);
    case kDiscTypeTimeTicks: return NewEmpty<DiscTimeTicksValue>(status);
    case kDiscTypeOpaque: return NewEmpty<DiscOpaqueValue>(status);
    case kDiscTypeCounter64: return NewEmpty<DiscCounter64Value>(status);
    case kDiscTypeUdpAddress: return NewEmpty<DiscUdpAddressValue>(status);
    case kDiscTypeIpxAddress: return NewEmpty<DiscIpxAddressValue>(status);
    // kDiscTypeTag itself lands here, as do unlisted codes: 0x45 gives a tag value whose GetType
    // answers 0x45.
    default: return DiscCreateTagValue(code, status);
  }
}

// The export fixes the class, not the source: a Gauge32 passed here fails in Assign with
// kDiscBadArgument, although both hold 32 bits.
TAVO_EXPORT DiscObject* DiscCreateIntegerValue(DiscObject* source, DiscStatus* status) {
  return Copy<DiscIntegerValue>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateGauge32Value(DiscObject* source, DiscStatus* status) {
  return Copy<DiscGauge32Value>(source, status);
}
// Counter32 inherits Assign from Gauge32, but that compares with the new value's own GetType, so a
// Gauge32 source is refused here.
TAVO_EXPORT DiscObject* DiscCreateCounter32Value(DiscObject* source, DiscStatus* status) {
  return Copy<DiscCounter32Value>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateTimeTicksValue(DiscObject* source, DiscStatus* status) {
  return Copy<DiscTimeTicksValue>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateCounter64Value(DiscObject* source, DiscStatus* status) {
  return Copy<DiscCounter64Value>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateNullValue(DiscObject* source, DiscStatus* status) {
  return Copy<DiscNullValue>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateByteValue(DiscObject* source, DiscStatus* status) {
  return Copy<DiscByteValue>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateOpaqueValue(DiscObject* source, DiscStatus* status) {
  return Copy<DiscOpaqueValue>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateIpAddressValue(DiscObject* source, DiscStatus* status) {
  return Copy<DiscIpAddressValue>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateIpxAddressValue(DiscObject* source, DiscStatus* status) {
  return Copy<DiscIpxAddressValue>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateUdpAddressValue(DiscObject* source, DiscStatus* status) {
  return Copy<DiscUdpAddressValue>(source, status);
}
TAVO_EXPORT DiscObject* DiscCreateOidValue(DiscObject* source, DiscStatus* status) {
  DiscOidValue* value = disc_CopyOf<DiscOidValue>(source, status);
  // The pointer reaches DiscObject by way of DiscOid; a failed copy stays NULL, with the status
  // already set by disc_CopyOf.
  return value ? static_cast<DiscObject*>(static_cast<DiscOid*>(value)) : nullptr;
}

TAVO_EXPORT DiscObject* DiscCreateCounter64FromHalves(std::uint32_t high, std::uint32_t low, DiscStatus* status) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  // Init is not called: the class declares none of its own, and only the address values need that
  // step.
  DiscCounter64Value* value = new (std::nothrow) DiscCounter64Value();
  if (!value) {
    *status = kDiscNoMemory;
    return nullptr;
  }
  // The halves go in separately: high 1 and low 0 make 4294967296. SetUInt32 would not do for the
  // low half, since it is declared to set the high half to 0.
  value->SetHigh32(high);
  value->SetLow32(low);
  *status = kDiscOk;
  return value;
}

TAVO_EXPORT DiscObject* DiscCreateTagValue(DiscTypeCode code, DiscStatus* status) {
  // The code is stored unchecked: 2 gives a tag value here, but an INTEGER from DiscCreateValue.
  DiscTagValue* value = new (std::nothrow) DiscTagValue(code);
  if (!value) {
    if (status) *status = kDiscNoMemory;
    return nullptr;
  }
  // Unlike the functions above, this one keeps no local status, so each store needs its own test.
  if (status) *status = kDiscOk;
  return value;
}

TAVO_EXPORT DiscBuffer* DiscCreateBuffer() { return DiscBuffer::Create(); }
