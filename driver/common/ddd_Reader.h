// Reader of device-description database files: loads a model file and its
// base file into private copies and reads keys, records and stored strings
// from them. Layout: ddd_Format.h.
//
// Statuses (WORD): DDD_OK, DDD_FAIL (bad argument, read outside the image,
// format error), DDD_NOT_FOUND, DDD_NO_MEMORY. Every read is bounded by the
// image: a malformed file gives DDD_FAIL, never a read outside the copy.
// Everything handed out is a zero-filled GlobalAlloc block owned by the
// caller: records are released with ddd_FreeRecord, strings and arrays with
// ddd_FreeMemory. Raw typed values and data blocks point into the image copy,
// at any alignment (read them with memcpy), and are valid only while the
// database is open.
//
// No locks: one database (its cursor lives in the image) is used by one
// thread at a time. Versioned fields test the format version of the model
// image the record belongs to, never a process-wide value.
#pragma once

#include "driver/common/ddd_Format.h"
#include "platform/wintypes.h"

enum : WORD { DDD_OK = 0, DDD_FAIL = 1, DDD_NOT_FOUND = 2, DDD_NO_MEMORY = 4 };
enum : WORD { DDD_ROLE_BASE = 1, DDD_ROLE_MODEL = 2 };
enum : INT { DDD_READ_HEAD = 0, DDD_READ_FULL = 1 };

#define DDD_SCRATCH_SLOTS 4
#define DDD_SCRATCH_MIN 1024
#define DDD_MAX_RES_STRING 512

struct DddScratch {
  WORD capacity;   // bytes of buffer
  BYTE* buffer;    // owned
  INT inUse;
};

// String scratch and the string-resource module: created by the model image,
// shared with its base image.
struct DddStringSlots {
  DddScratch slot[DDD_SCRATCH_SLOTS];
  INT reserved;          // always 0; resource strings are tried only while 0
  INT resourceEnabled;   // cleared when the string-resource module cannot load
  HMODULE resourceModule;  // key 35 element 0, loaded once
};

struct DddImage {
  const void* loadedMarker;  // non-null while loaded
  DWORD loaded;              // 1 while loaded
  BYTE* data;                // private copy of the file (owned)
  DWORD size;                // bytes of data
  DWORD cursor;              // read position
  WORD role;                 // DDD_ROLE_MODEL or DDD_ROLE_BASE
  DWORD textVersion;         // major << 24 | minor << 16 | build
  DWORD formatVersion;       // header offset 92
  DddImage* partner;         // base image: its model image; model image: null
  DddStringSlots* slots;
  DWORD ownsSlots;
  DWORD checking;            // 1 during ddd_CheckImages: strings are measured, not read
};

// ---- Record bodies ----------------------------------------------------------
struct DddText {
  LPWSTR text;  // owned, null for no text
  WORD bytes;   // byte length with the terminator, 0 for no text
};

struct DddIdList {
  WORD count;
  WORD* ids;  // owned
};

// A typed value. Booleans and 32-bit integers are widened into an owned
// 4-byte block, texts are owned wide strings, other types point into the image.
struct DddTypedValue {
  WORD type;           // ddd_fmt::ValueType, 0 for no value
  WORD length;         // bytes at value
  const void* value;   // null for no value
  INT owned;
};

struct DddCondition {
  WORD first;          // operand count of the head condition (0 counts as 1)
  BYTE op;             // operator code of the constraint engine
  WORD ddmid;          // setting identifier
  DddTypedValue operand;
  BYTE join;           // join code (joined conditions only)
};

struct DddCondList {
  WORD count;
  DddCondition* items;  // owned
};

struct DddTextList {
  WORD count;
  DddText* items;  // owned
};

struct DddValueList {
  WORD count;
  DddTypedValue* items;  // owned
};

struct DddDimPair {
  WORD width;   // tenths of a millimetre
  WORD length;  // tenths of a millimetre
};

struct DddPresetEntry {
  WORD ddmid;
  DddTypedValue value;
};

struct DddPresetList {
  WORD count;
  DddPresetEntry* items;  // owned
};

struct DddTriple {
  WORD v[3];
};

struct DddTripleList {
  WORD count;
  DddTriple* items;  // owned
};

// The database header as ddd_ReadHeader returns it (record type 1).
struct DddHeader {
  LPWSTR description;  // owned
  WORD major, minor, build;  // of the version text: at most 255, 255, 65535
  DWORD formatVersion;
  LPWSTR modelName;    // owned
  LPWSTR baseName;     // owned, empty without base file
};

struct DddItemBody {      // types 3, 4
  DddText name;
  BYTE kind;              // option-list kind
  WORD defaultPos;        // 1-based option position
  WORD ref;               // dimension record used by operator 9
  DddIdList options;      // option record ids, in option order
  DddIdList rules7;       // 1-based positions of type-7 rules
  DddIdList rules8;       // 1-based positions of type-8 rules
  WORD constraintList;    // type-18 record id, 0 = none
  DddText name2;          // from format 1024
};

struct DddTrayBody {      // types 5, 6
  DddText name;
  WORD dimRef;
  DddDimPair minSize, maxSize;  // resolved dimension reference
  WORD value;
  DddIdList papers;       // paper codes the tray takes
  DddIdList states;       // state per listed paper
  BYTE byteValue;         // from format 512
  DddText name2;          // from format 1024
};

struct DddConstraintBody {  // types 7, 8
  DddCondition head;
  WORD flags;
  DddText text;
  DddCondList joined;
  DddCondList plain;
};

struct DddPreviewBody {   // type 9
  DddCondList joined;
  WORD x, y;              // placement
  WORD bitmapRef;         // type-12 record id
};

struct DddPaperBody {     // type 10
  DddText name;
  BYTE byteValue;
  WORD ref1, ref2, ref3;  // pairs 1-2, 5-6, 3-4
  WORD value1, value2;
  BYTE byteValue2;        // from format 512
  WORD ref4;              // from format 512, pairs 7-8, 0 = none
  WORD lastValue;         // from format 1280
  DddDimPair pairs[8];    // pair k at index k - 1
};

struct DddFontBody {      // type 11
  DddText name;
  DddText name2;
  WORD aliasCount;
  LPWSTR* aliases;        // owned array of owned names
  WORD names2Count;
  LPWSTR* names2;
  DWORD dataSize;
  BYTE* data;             // owned, full read only
  WORD value;
  DddValueList entries;   // from format 1024
};

struct DddBitmapBody {    // type 12
  BYTE format;
  WORD width, height;
  DWORD dibSize;          // bytes of dib (full read only)
  BYTE* dib;              // owned packed DIB, full read only
};

struct DddOptionBody {    // types 13, 14
  DddText name;
  WORD targetType, targetId;
  WORD ref;               // head read: 0
  DddIdList rules7;       // head read: empty
  DddIdList rules8;
  DddTypedValue value;
  WORD constraintList;
};

struct DddJobAttrBody {   // type 15
  WORD ddmid;             // 0: the line carries the fixed text
  DddCondList joined;
  DddText keyword;
  DddText fixedText;
  WORD value;             // from format 1280
};

struct DddCondDataBody {  // type 16
  DddCondList joined;
  BYTE b1, b2;
  WORD size;
  const BYTE* data;       // into the image
};

struct DddDimsBody {      // type 17
  DddDimPair pair1, pair2;
};

struct DddRawBody {       // types 18 and 522
  WORD size;
  const BYTE* data;       // type 18: into the image; 522: owned
};

struct DddFlagBody {      // type 19
  DddText name;
  BYTE flag;
  DddText name2;          // from format 1024
};

struct DddDataBlockBody { // type 20
  WORD value;
  BYTE elementType;
  WORD elementSize;
  WORD count;
  const BYTE* elements;   // into the image
};

struct DddPresetBody {    // type 21
  DddText name;
  DddPresetList entries;
};

struct DddDevConfigBody { // type 22
  WORD value1;            // setting identifier the record fills
  WORD value2;
  BYTE valueType;
  WORD length;            // value size (4 for type 1)
  BYTE kind;              // read kind
  WORD flags;             // reported from format 4096
  WORD value7;
  DddTextList texts;
  DddValueList entries;
};

struct DddTriplesBody {   // type 23
  DddCondList joined;
  DddTripleList triples;
};

struct DddOptionInfoBody {  // kind 523
  LPWSTR name;              // owned copy
  void* value;              // owned copy
  WORD valueType;
  WORD valueLength;
  struct DddRecord* constraints;  // kind 522 or null
};

struct DddRecord {
  WORD id;
  WORD type;     // ddd_fmt::RecType
  WORD source;   // 2: body from the model file, else the base file
  DddImage* owner;
  union {
    DddHeader header;
    DddItemBody item;
    DddTrayBody tray;
    DddConstraintBody constraint;
    DddPreviewBody preview;
    DddPaperBody paper;
    DddFontBody font;
    DddBitmapBody bitmap;
    DddOptionBody option;
    DddJobAttrBody jobAttr;
    DddCondDataBody condData;
    DddDimsBody dims;
    DddRawBody raw;
    DddFlagBody flag;
    DddDataBlockBody dataBlock;
    DddPresetBody preset;
    DddDevConfigBody devConfig;
    DddTriplesBody triples;
    DddOptionInfoBody optionInfo;
    DddCondition condition;
  } u;
};

// ---- Memory -----------------------------------------------------------------
// Zero-filled block, null when out of memory.
void* ddd_Alloc(SIZE_T bytes);
// Frees a block if not null.
void ddd_FreeMemory(void* block);
// New copy of a wide string (null for null).
LPWSTR ddd_DupString(LPCWSTR text);

// ---- Opening and closing -------------------------------------------------------
// Opens a model file (extension "DDD", any case) and the base file its header
// names (in the model's folder), and refuses them unless ddd_CheckImages
// passes. On failure nothing stays loaded.
WORD ddd_OpenImages(LPCWSTR path, DddImage* model, DddImage* base);
// Copies the file into image; partner null creates the string slots, else
// shares the partner's. DDD_FAIL when unreadable, DDD_NO_MEMORY.
WORD ddd_LoadImageFile(LPCWSTR path, DddImage* image, DddImage* partner);
// The same from bytes already in memory (copied). Used for tests and fuzzing.
WORD ddd_LoadImageMemory(const void* bytes, DWORD size, DddImage* image, DddImage* partner);
// Reads the header and stores both versions in the image; DDD_FAIL for a
// header that is cut off or whose version text does not parse.
WORD ddd_ReadVersion(DddImage* image);
// The check of ddd_OpenImages: every key of the model (and of the base when
// loaded), the record directory, every index and every record it names
// (walked by its reader, with every string, list and data block) lie inside
// their files, and every index entry names a loaded file. DDD_OK, or
// DDD_FAIL for a file that is cut off or names bytes it does not have;
// DDD_NO_MEMORY. Loads no resource module; moves the cursors.
WORD ddd_CheckImages(DddImage* model, DddImage* base);
// Header as a record of type 1 (caller frees with ddd_FreeRecord).
WORD ddd_ReadHeader(DddImage* image, DddRecord** header);
// Version-text rule: "<any>:<major><sep><minor><sep><build digits>".
// FALSE without colon or without a character after the second separator,
// or for major/minor above 255 or build above 65535.
BOOL ddd_ParseVersionText(const char* text, DWORD length, WORD* major, WORD* minor, WORD* build);
DWORD ddd_PackVersion(WORD major, WORD minor, WORD build);
// Frees the copy; an image without partner also frees the slots and the
// string-resource module. DDD_FAIL when nothing was loaded.
WORD ddd_ReleaseImage(DddImage* image);
// Base first, then model; the two statuses ORed.
WORD ddd_CloseImages(DddImage* model, DddImage* base);

// ---- Cursor ---------------------------------------------------------------------
WORD ddd_Seek(DddImage* image, BOOL relative, LONG distance);
WORD ddd_Read(DddImage* image, void* destination, DWORD n);
WORD ddd_SeekKeys(DddImage* image, DWORD distance);
WORD ddd_SeekDirectory(DddImage* image);
// Cursor at the u16 count of the type's index; DDD_NOT_FOUND for a type
// outside the directory order.
WORD ddd_SeekTypeIndex(DddImage* image, WORD type);
WORD ddd_SeekRecordById(DddImage* image, WORD type, WORD id);
WORD ddd_SeekRecordAt(DddImage* image, WORD type, WORD n);
// Finds the entry in the model index and puts the cursor of the image it names
// (model, or base) at the record. *imageByte receives the entry's image byte.
WORD ddd_LocateRecord(BOOL byPosition, DddImage* model, DddImage* base, WORD type, WORD idOrN,
                      BYTE* imageByte);
WORD ddd_LocateItemOption(DddImage* model, DddImage* base, WORD type, WORD id, WORD n, BYTE* imageByte);
// The image an index entry's image byte names (null when that one is not loaded).
DddImage* ddd_ImageOf(BYTE imageByte, DddImage* model, DddImage* base);

// ---- Keys (model image) -------------------------------------------------------------
// Cursor at the key's data (after its count, when counted). FALSE when the key
// is not in the table or lies outside the key section.
BOOL ddd_SeekKey(DddImage* image, WORD key);
WORD ddd_GetKeyCount(DddImage* image, WORD key);
// Element n (an n at or beyond the count: element 0) of a fixed-size key.
WORD ddd_ReadKey(DddImage* image, WORD key, WORD elementSize, WORD n, void* destination);
DWORD ddd_GetKeyValue(DddImage* image, WORD key, WORD elementSize, WORD n);
WORD ddd_ReadKeyArray(DddImage* image, WORD key, WORD elementSize, WORD* count, void** array);
// String element n (0-based) of a string key; *text null on failure.
WORD ddd_ReadKeyString(DddImage* image, WORD key, WORD n, LPWSTR* text);
LPWSTR ddd_GetKeyString(DddImage* image, WORD key, WORD n);

// ---- Strings ----------------------------------------------------------------------
// Reads a stored string of *length bytes at the cursor into a new wide
// string; *length becomes its byte length with the terminator (0 and null
// for length 0). An inverted text without terminator is DDD_FAIL.
WORD ddd_ReadString(DddImage* image, LPWSTR* text, WORD* length);

// ---- Records ------------------------------------------------------------------------
DddRecord* ddd_AllocRecord(DddImage* image, WORD type);
// Reads the body at the cursor of image (model/base for dimension references).
WORD ddd_ReadRecord(INT mode, DddImage* image, DddImage* model, DddImage* base, WORD type,
                    DddRecord** record);
WORD ddd_ReadRecordWithOption(INT mode, DddImage* model, DddImage* base, WORD type, WORD id, WORD n,
                              DddRecord** record);
WORD ddd_ReadRecordById(INT mode, DddImage* model, DddImage* base, WORD type, WORD id, WORD n,
                        DddRecord** record);
WORD ddd_ReadRecordAt(INT mode, DddImage* model, DddImage* base, WORD type, WORD n, DddRecord** record);
WORD ddd_GetRecordCount(DddImage* image, WORD type);
// Name of a record (or of option n of an item); DDD_NOT_FOUND for an empty name.
WORD ddd_ReadRecordName(DddImage* model, DddImage* base, WORD type, WORD id, WORD n, LPWSTR* name);
// Frees a record and all it owns; type -1 uses the record's own type. Nulls
// *record. DDD_OK when the type's free routine took it.
WORD ddd_FreeRecord(DddRecord** record, INT type);
// Reads the type-17 record `ref` through the model index.
WORD ddd_ResolveDims(DddImage* model, DddImage* base, WORD ref, DddDimPair* first, DddDimPair* second);
// Reads a typed value at the cursor (texts, booleans and ints owned).
WORD ddd_ReadTypedValue(DddImage* image, DddTypedValue* value);
// Frees what a typed value owns and clears it.
void ddd_FreeTypedValue(DddTypedValue* value);
// Caller-owned copy of a typed value's bytes (texts: the wide string).
WORD ddd_CopyTypedValue(const DddTypedValue* value, void** copy);

// Model image of the image a record was read from (the image itself, or
// its partner for a base image).
const DddImage* ddd_ModelOf(const DddImage* image);
