// Text stamps of one user of one printer: the per-user key "Stamps" (one
// 308-byte StampRecord per value, at most 32) seeded from the machine-wide
// key B + "Stamps" or from six built-in stamps; the stamp placement geometry
// (rotation, alignment, tiling); the administrator test; the input-tray
// resource table.
//
// Codes: STAMP_OK 1 (or found), 2 name taken, 3 a built-in name, 4 already
// 32 stamps, 6 not found (comparison), 7 differs, 8 key cannot be opened or
// made, 9 enumeration error, 10 write error, 11 delete error, 12 buffer too
// small (size returned), 99 not found or bad argument.
#pragma once

#include "driver/common/ddd_Access.h"
#include "platform/wingdi_logfont.h"
#include "platform/winreg.h"
#include "platform/wintypes.h"

enum : INT {
  STAMP_OK = 1,
  STAMP_NAME_TAKEN = 2,
  STAMP_BUILTIN_NAME = 3,
  STAMP_FULL = 4,
  STAMP_NOT_STORED = 6,
  STAMP_DIFFERS = 7,
  STAMP_NO_KEY = 8,
  STAMP_ENUM_ERROR = 9,
  STAMP_WRITE_ERROR = 10,
  STAMP_DELETE_ERROR = 11,
  STAMP_TOO_SMALL = 12,
  STAMP_NOT_FOUND = 99,
};

#define STAMP_MAX 32
#define STAMP_NAME_CHARS 33
#define STAMP_TEXT_CHARS 65
#define STAMP_BUILTIN_COUNT 6

using StampFont = LOGFONTW;

struct StampRecord {
  WCHAR name[STAMP_NAME_CHARS];  // 0: up to 32 characters and a zero
  WCHAR text[STAMP_TEXT_CHARS];  // 66: up to 64 characters and a zero
  DWORD v196;                    // 196: drawing value (built-ins 13311)
  WORD v200;                     // 200: drawing value (built-ins 1)
  WORD zero202;                  // 202: zero
  DWORD v204;                    // 204: drawing value (built-ins 1 or 0)
  WORD v208;                     // 208: drawing value (built-ins 0-2)
  WORD placement;                // 210: alignment code, 0 = tile the page
  DWORD v212;                    // 212: drawing value (built-ins 0)
  StampFont font;                // 216: LOGFONTW
};
static_assert(sizeof(StampRecord) == 308);
static_assert(offsetof(StampRecord, text) == 66);
static_assert(offsetof(StampRecord, v196) == 196);
static_assert(offsetof(StampRecord, placement) == 210);
static_assert(offsetof(StampRecord, font) == 216);

struct StampFontDef {
  WORD heightId, escapementId, orientationId;  // resource strings holding numbers
  INT weight;
  WORD faceId;                                 // resource string of the face name
};

struct StampDef {
  WORD nameId, textId;
  DWORD v196;
  WORD v200;
  DWORD v204;
  WORD v208, placement;
  DWORD v212;
  StampFontDef font;
};

// The six built-ins (index 0-5) and the default stamp.
const StampDef* stamp_BuiltinDef(INT index);
const StampDef* stamp_DefaultDef();

struct StampPlacement {
  float m11, m12, m21, m22;  // rotation
  float dx, dy;              // offset, page units
  float tileWidth, tileHeight;
  WORD columns, rows;        // 0, 0: no tiling
};

INT stamp_OpenKey(HKEY* key, HANDLE printer, DddDatabase* db);
INT stamp_CreateDefaultKey(HKEY* key, HANDLE printer);
// kind 0 "Stamps", 1 "Stamps\Others" below the machine-wide path (key 30).
INT stamp_BuildMachineKeyPath(INT kind, DddDatabase* db, LPWSTR* path);
void stamp_LoadBuiltin(StampRecord* out, const StampDef* def);
void stamp_LoadFont(StampFont* out, const StampFontDef* def);
BOOL stamp_GetDefaultFont(StampFont* out);
BOOL stamp_IsBuiltinName(LPCWSTR name);
// Multi-string of the six names; buffer null: only *byteSize (total + 2).
INT stamp_ListBuiltinNames(LPWSTR buffer, DWORD* count, DWORD* byteSize);
INT stamp_CountStamps(HANDLE printer, DWORD* count, DddDatabase* db);
INT stamp_GetByName(HANDLE printer, LPCWSTR name, StampRecord* out, BOOL builtinsOnly, DddDatabase* db);
INT stamp_ListNames(HANDLE printer, LPWSTR buffer, DWORD* count, DWORD* byteSize, DddDatabase* db);
INT stamp_Exists(HANDLE printer, LPCWSTR name, DddDatabase* db);
INT stamp_Delete(HANDLE printer, LPCWSTR name, DddDatabase* db);
INT stamp_CheckNewName(HANDLE printer, LPCWSTR name, DddDatabase* db);
INT stamp_Save(HANDLE printer, const StampRecord* record, DddDatabase* db);
INT stamp_CompareStored(HANDLE printer, const StampRecord* record, DddDatabase* db);

// Tile count (alignment 0), 1 (aligned), or -1 for a null argument, a box
// without area or bounds that cannot tile the page.
INT stamp_ComputePlacement(float pageWidth, float pageHeight, float boxWidth, float boxHeight, SHORT angle,
                           INT rotationMode, WORD alignment, StampPlacement* out);
// 0, or -1 for a tile number past the last tile or a null argument.
INT stamp_MapPoint(const StampPlacement* p, float x, float y, DWORD tile, float* outX, float* outY);

// TRUE when the process token holds the Administrators group enabled (a
// deny-only entry does not count).
BOOL sys_IsUserAdmin();

// Input-tray value -> its five resource ids; 1 / 0.
BOOL tray_GetResourceIds(WORD tray, WORD ids[4], WORD* fifth);
BOOL tray_FindByResourceId(WORD firstId, WORD* fourthId, WORD* fifthId);
