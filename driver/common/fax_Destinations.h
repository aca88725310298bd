// Fax destinations: the fax destination list (persisted and exchanged), its
// reading from printer data, small accessors, and the one attribute line of
// the PJL job header each destination becomes ("@FANU=" plain, "@FAEN="
// with fields 4 and 6 scrambled).
//
// Lists are refused, never cut: one larger than FAX_MAX_LIST_BYTES (its
// length travels as a 16-bit count between the units) or shorter than its
// count needs is no list.
#pragma once

#include "driver/common/pjl_JobHeader.h"
#include "platform/wintypes.h"

#define FAX_LIST_TAG u"FBRG001"
#define FAX_LIST_HEADER_SIZE 1442
#define FAX_ENTRY_SIZE 742
// 1442 + 742 * 86 = 65,254: the most destinations whose list length fits 16 bits.
#define FAX_MAX_DESTINATIONS 86
#define FAX_MAX_LIST_BYTES 65535
#define FAX_CHUNK_BYTES 768
#define FAX_LINE_CAPACITY 512

struct FaxListHeader {
  WCHAR tag[8];          // 0: "FBRG001" and its terminator
  WORD count;            // 16: destinations that follow
  BYTE sender[1424];     // 18: sender information, opaque here
};
static_assert(sizeof(FaxListHeader) == FAX_LIST_HEADER_SIZE);

struct FaxDestination {
  WORD kind;             // 0: 1 = quoted address, other = dialled number
  WCHAR number[129];     // 2: address or number, NUL-terminated
  WORD prefixKind;       // 260: 2 first prefix, 1 second prefix, other none
  BYTE reserved[248];    // 262: not read
  WORD resolution;       // 510: 0, 1 or 2
  WORD extraKind;        // 512: 1 field 4, 2 field 1, other neither
  WORD field4Code;       // 514: printed with four digits
  WCHAR field4Text[9];   // 516: up to 8 characters (scrambled in form 2)
  WORD field1Code;       // 534: printed with four digits
  WORD field1Flag;       // 536: 1 = on
  WCHAR field1Groups[60];  // 538: "1,23": numbers of one or two digits
  WCHAR field5Text[21];  // 658: up to 20 characters
  WCHAR field6Text[21];  // 700: up to 20 characters (scrambled in form 2)
};
static_assert(sizeof(FaxDestination) == FAX_ENTRY_SIZE);
static_assert(offsetof(FaxDestination, prefixKind) == 260);
static_assert(offsetof(FaxDestination, resolution) == 510);
static_assert(offsetof(FaxDestination, field4Text) == 516);
static_assert(offsetof(FaxDestination, field1Groups) == 538);
static_assert(offsetof(FaxDestination, field5Text) == 658);
static_assert(offsetof(FaxDestination, field6Text) == 700);

// The destinations of one job header. `list` is the whole list buffer of
// `listBytes` bytes (0: the size its count gives, trusted).
struct FaxRange {
  WORD first;
  WORD last;
  const FaxListHeader* list;
  DWORD listBytes;
};

// Dialling settings (DDMIDs 5141-5145), prefixes at most 5 characters.
struct FaxDialling {
  WCHAR prefix1[6];  // 5141
  WORD flag1;        // 5142
  WCHAR prefix2[6];  // 5143
  WORD flag2;        // 5144
  WORD flagNone;     // 5145
};

// 1442 + 742 * count, or 0 above FAX_MAX_DESTINATIONS.
DWORD fax_ListSize(DWORD count);
// TRUE when bytes holds a tagged list of exactly fax_ListSize(count) bytes
// or more (extra bytes are ignored) and count <= FAX_MAX_DESTINATIONS.
BOOL fax_IsValidList(const void* bytes, DWORD length);

// Reads "FaxSendListSize" and the chunks "FaxSendList1".. into a new
// zero-filled GlobalAlloc buffer. FALSE (no buffer) for a missing or 0 size,
// one above FAX_MAX_LIST_BYTES, 100 chunks or more, or a failed chunk read.
BOOL fax_ReadSendList(HANDLE printer, BYTE** list, DWORD* size);
// A copy of source (length bytes) or, with a null source, the printer-data
// list; null unless fax_IsValidList. *count gets the destination count.
FaxListHeader* fax_LoadSendList(HANDLE printer, DWORD length, const void* source, WORD* count);
INT fax_FreeSendList(FaxListHeader* list);
BOOL fax_GetListHeader(const FaxListHeader* list, FaxListHeader* header);
BOOL fax_GetDestination(const FaxListHeader* list, WORD index, FaxDestination* entry);

// One destination line into line (capacity bytes), ANSI, ending in CR LF,
// NUL-terminated. form 2 = scrambled, else plain. With a null line *info
// gets the counted field length only. FALSE with *info -1 when the field
// limits are exceeded, 0 when capacity is too small, -2 for any other fault
// (bad resolution or digit groups, conversion). TRUE: *info = line length.
// Every text of the entry is made safe first: besides pjl_IsSafeLineChar,
// braces (field delimiters) and, in addresses, apostrophes are replaced,
// and its ANSI bytes pass pjl_FilterLineBytes.
BOOL fax_FormatDestinationAttr(INT form, const FaxDestination* entry, const FaxDialling* dialling, INT capacity,
                               BOOL jobAttr, LPSTR line, INT* info);
// Digit groups "1,23" -> "00010023" into out (81 bytes). FALSE for an
// empty or longer group (an empty last group is ignored) or a result over
// 80 characters.
BOOL fax_FormatDigitGroups(LPCWSTR groups, LPSTR out);

// The lines of ctx->faxRange appended at out (capacity bytes) in `mode`:
// byte count, 0 when DDMID 380 differs from the list's count, or PJL_ERR_FAX.
INT pjl_WriteFaxDestinations(PjlJobContext* ctx, DddImage* model, DddImage* base, INT mode, BYTE* out,
                             INT capacity);

// ANSI code-page conversions into new zero-filled GlobalAlloc buffers;
// length without, count with the terminator. Buffer null on failure.
BOOL sys_WideToAnsiAlloc(LPCWSTR text, LPSTR* buffer, INT* length);
BOOL sys_AnsiToWideAlloc(LPCSTR text, LPWSTR* buffer, INT* count);
