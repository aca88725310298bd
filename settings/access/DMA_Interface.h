// The public settings interface of the settings-access library: settings by
// public identifier (DMAID), texts in the ANSI code page, fonts as LOGFONTA,
// and the user-setting-information block. The device-data library hands
// these on to outside tools.
//
// The context is the device-data handle; only its driver name (ANSI, at
// byte 264), its DrvDevmode pointer (full form, at 528) and its
// DrvPrinterData pointer (at 536) are used. Either record may be null; items
// of a missing record fail with DMA_ERR_FAILED. No state, no locks.
#pragma once

#include "platform/wingdi_logfont.h"
#include "platform/wintypes.h"

struct DdmAccessHandle;

// Results.
enum : INT {
  DMA_OK = 1,
  DMA_ERR_UNMAPPED = -1,    // the DMAID maps to no DDMID
  DMA_ERR_IS_TEXT = -2,     // the item is a text: use the string calls
  DMA_ERR_WRONG_KIND = -3,  // not a text (string calls) / not a font (font calls)
  DMA_ERR_BUFFER = -5,      // buffer too small, or a size query answered (size returned)
  DMA_ERR_TOO_LONG = -6,    // the given data is too long for the item
  DMA_ERR_IS_FONT = -7,     // the item is a font: use the font calls
  DMA_ERR_FAILED = -10,     // anything else
};

// Byte offsets of what these calls read from the device-data handle.
#define DMA_HANDLE_DRIVERNAME_OFFSET 264
#define DMA_HANDLE_DRIVERNAME_SIZE 264
#define DMA_HANDLE_DEVMODE_OFFSET 528
#define DMA_HANDLE_PRINTERDATA_OFFSET 536

// Number item -> *value (zero-extended reported width). -2 text, -7 font.
TAVO_EXPORT INT DMA_GetValue(DdmAccessHandle* handle, WORD dmaId, INT* value);
// Writes the low bytes (stored width) of value. -2 text, -7 font.
TAVO_EXPORT INT DMA_SetValue(DdmAccessHandle* handle, WORD dmaId, INT value);

// Text item -> ANSI text. *length is the buffer size in bytes. Size query
// (buffer null, *length 0): *length = capacity in characters (bytes for the
// raw item 329, the input limit for an encoded text), -5. *length below that:
// -5, unchanged. A converted text that needs more bytes than *length: -5 with
// the bytes needed. Encoded texts cannot be read back (-10).
TAVO_EXPORT INT DMA_GetStringData(DdmAccessHandle* handle, WORD dmaId, char* buffer, DWORD* length);
// ANSI text (at most length bytes, up to its NUL) -> text item. -6 when
// length exceeds the capacity in characters (bytes for 329); an encoded text
// (DMAID 0x9001-0x9008) is scrambled and stored in Base64, -6 when it needs
// more than its input limit (13 bytes, 21 for 0x9005) with its NUL.
TAVO_EXPORT INT DMA_SetStringData(DdmAccessHandle* handle, WORD dmaId, const char* text, DWORD length);

// Font item -> LOGFONTA (face name in the ANSI code page). *size is the
// buffer size: query (font null, *size 0) gives 60 and -5; below 60: -5.
TAVO_EXPORT INT DMA_GetLogFontData(DdmAccessHandle* handle, WORD dmaId, LOGFONTA* font, DWORD* size);
// LOGFONTA -> font item; the 32-bit members keep their low 16 bits
// sign-extended. size must be 60 (above: -6, below: -10).
TAVO_EXPORT INT DMA_SetLogFontData(DdmAccessHandle* handle, WORD dmaId, const LOGFONTA* font, DWORD size);

// Fills the 980-byte UserSettingInfo (version 3) from the handle's
// DrvPrinterData, with the handle's driver name. *length is the buffer size:
// query (block null, *length 0) gives 980 and -5; below 980: -5.
TAVO_EXPORT INT DMA_GetUserSettingInfo(DdmAccessHandle* handle, WORD* block, DWORD* length);
// Writes the two sections of a UserSettingInfo of version 3, 2 (556 bytes
// read) or 1 (484 bytes read) into the handle's DrvPrinterData; items an
// older version does not carry keep their values. All or nothing: a failing
// item (or another version) gives -10 and changes nothing.
TAVO_EXPORT INT DMA_SetUserSettingInfo(DdmAccessHandle* handle, const WORD* block);

// DMAID 0x9001-0x9008 name texts stored only in encoded form.
BOOL dma_IsEncodedText(WORD dmaId);
