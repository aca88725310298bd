// The fifty status variables every port holds: the record, the constant
// template each port copies, and the find, size and store operations.
// Names and value layouts are what the status manager receives.
#pragma once
#include "monitor/core/LM_Monitor.h"

struct LM_StatusVariable {
  const char* name;       // also the key handed to the status manager
  ULONGLONG modelMask;    // LM_MODEL_ALL: every model
  BYTE* value;            // heap block, null = no value yet
  LONG size;              // fixed bytes; -1 counted array; 0 never a value
  DWORD stride;           // element bytes of a counted array
  LONG deliveryType;      // LM_DELIVER_*
  LONG changed;           // written and not yet delivered
  DWORD requestGroups;    // LM_GROUP_* bits
  DWORD flags;            // LM_SV_*
};

constexpr ULONGLONG LM_MODEL_ALL = ~0ull;
constexpr ULONGLONG LM_MODEL_4410N = 0x0000000800000000ull;
constexpr ULONGLONG LM_MODEL_NOT_32_35 = ~0x0000000F00000000ull;

constexpr DWORD LM_SV_CATCH_UP = 0x001;
constexpr DWORD LM_SV_KEEP = 0x002;
constexpr DWORD LM_SV_STORE_ALWAYS = 0x010;
constexpr DWORD LM_SV_JOB_STARTED = 0x100;
constexpr DWORD LM_SV_JOB_ENDED = 0x200;

constexpr LONG LM_DELIVER_NEVER = 0;
constexpr LONG LM_DELIVER_ALL = 1;
constexpr LONG LM_DELIVER_JOB = 2;
constexpr LONG LM_DELIVER_QUEUE = 5;
constexpr LONG LM_DELIVER_CURRENT = 6;
constexpr LONG LM_DELIVER_STATUS = 8;
constexpr LONG LM_DELIVER_SAME_MODEL = 9;

constexpr DWORD LM_GROUP_DEVICE_ID = 0x01;
constexpr DWORD LM_GROUP_DEVICE_ID2 = 0x02;
constexpr DWORD LM_GROUP_OPTIONS = 0x04;
constexpr DWORD LM_GROUP_INFO_STATUS = 0x08;
constexpr DWORD LM_GROUP_SERVICE_TAG = 0x10;
constexpr DWORD LM_GROUP_DISPLAY_LANG = 0x20;

constexpr size_t LM_STATUS_VARIABLES = 50;
// The template, in table order, ended by a record whose name is null.
extern const LM_StatusVariable LM_StatusTemplate[LM_STATUS_VARIABLES + 1];

// A port's own copy of the template (null when the allocation fails), and
// its release with every value.
LM_StatusVariable* LM_CopyStatusTemplate();
void LM_FreeStatusTable(LM_StatusVariable* table);

// The record of `name` visible to the port's model; with allocate nonzero a
// fixed-size record without a value gets a zero-filled one first (a counted
// array or size-0 record then gives null).
LM_StatusVariable* LM_FindStatusVariable(const char* name, LM_StatusVariable* table, const LM_PortContext* port,
                                         int allocate);
LM_StatusVariable* LM_FindJobVariable(const char* name, LM_StatusVariable* table, const LM_PortContext* port);
// The same lookup with the client's model mask (the port's without a client).
LM_StatusVariable* LM_FindClientVariable(const char* name, LM_StatusVariable* table, const LM_ManagerClient* client,
                                         const LM_PortContext* port);
// Fixed size; 4 + count x stride of a counted array; 0xFFFFFFFF for a
// counted array without value; 0 for no record.
DWORD LM_StatusValueSize(const LM_StatusVariable* v);
// 1 when the bytes were written (the caller then sets changed), 0 when they
// were equal (unless force) or the allocation failed.
int LM_StoreStatusValue(LM_StatusVariable* v, const void* bytes, int force);
// Replaces a whole value built by the caller: 1 and the block taken over
// when its bytes differ from the old value, else 0 and the block freed.
int LM_ReplaceStatusValue(LM_StatusVariable* v, BYTE* block, DWORD size);
// Marks every valued record of delivery types 1, 5, 8 and 9.
void LM_MarkAllChanged(LM_StatusVariable* table);

// Reads and writes of the u32 words of a value (little-endian).
DWORD LM_GetWord(const BYTE* value, size_t index);
void LM_PutWord(BYTE* value, size_t index, DWORD word);
