// The IEEE 1284 device ID: its read through the port monitor, the
// printer's reachability and model, the field parsers and the status block
// of its "STS:" field.
#pragma once
#include "monitor/core/LM_Monitor.h"

constexpr size_t LM_STATUS_BLOCK_BYTES = 60;
constexpr size_t LM_STATUS_TEXT_CHARS = 82;  // 80 Base64 characters and two others

// The decoded status block; multi-byte fields in host order.
struct LM_StatusBlock {
  DWORD status;          // category << 8 | index; after mapping the status code
  WORD word4, word6;
  DWORD word8;
  BYTE activity;         // 2 idle
  BYTE memory32Mb;
  WORD word14;
  WORD words16[4];
  WORD words24[3];
  WORD manualTray;       // tray words: kind, level, media, size
  BYTE bytes32[4];
  WORD tray1;
  BYTE bytes38[4];
  WORD word42;
  BYTE bytes44[4];
  WORD paperRequest;     // feeder, media, paper size of the current job
  WORD options;          // bit 14: RAM disk
  BYTE bytes52[4];
  BYTE receiveUnits;
  signed char receiveUnitKb;
  BYTE tonerIndex;       // 0-3 for the toner statuses, else 0xFF
  BYTE byte59;
};
static_assert(sizeof(LM_StatusBlock) == LM_STATUS_BLOCK_BYTES);
static_assert(offsetof(LM_StatusBlock, manualTray) == 30);
static_assert(offsetof(LM_StatusBlock, tray1) == 36);
static_assert(offsetof(LM_StatusBlock, paperRequest) == 48);
static_assert(offsetof(LM_StatusBlock, receiveUnits) == 56);

struct LM_ModelRow {
  const char* model;      // as in the device ID's model field; null ends the table
  size_t modelLength;
  const char16_t* driver;  // the printer driver's name
  size_t driverLength;
  ULONGLONG mask;
};
extern const LM_ModelRow LM_ModelTable[];

// Reads the device ID: TRUE when one of a known model was read (at once on
// ports that are not bidirectional).
BOOL LM_ReadDeviceId(LM_PortContext* context);
// The same for a network port: the device ID read by SNMP.
BOOL LM_ReadNetworkStatus(LM_PortContext* context);
// 1 when the model of the text is in the model table. Changes the text.
int LM_SetModelFromDeviceId(LM_PortContext* c, char* text);
// The answer is a whole device ID: ends with ';' (blanks after it allowed)
// and has no overlong run of blanks.
bool LM_IsValidDeviceId(const char* text);

void LM_ParseDeviceId(const char* text, LM_PortContext* c);
void LM_ParseDeviceIdText(const char* text, LM_PortContext* c);
int LM_SetManufacturer(const char* text, LM_PortContext* c);
int LM_SetModel(const char* text, LM_PortContext* c);

// 1 and a new block (the caller frees it) for a valid "STS:" value, else 0.
int LM_DecodeStatusBlock(const char* text, LM_StatusBlock** block);
int LM_ApplyStatusBlock(LM_StatusBlock* block, LM_PortContext* c);
void LM_MapStatusCode(LM_StatusBlock* block);
void LM_ApplyStatusCode(LM_StatusBlock* block, LM_PortContext* c);
void LM_ApplyTrayStatus(LM_StatusBlock* block, LM_PortContext* c);
// The status code of a status value (category << 8 | index).
DWORD LM_StatusCodeOf(DWORD statusValue);
