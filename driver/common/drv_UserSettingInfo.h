// The user-setting-information block (version 3, 980 bytes): a copy of
// selected DrvPrinterData items kept per user. Stored whole in the registry
// and in printer data, so the layout is fixed. Versions 2 (its first 556
// bytes) and 1 (an older layout, read as its first 484 bytes) are converted
// on input.
#pragma once

#include "platform/wintypes.h"

#define USI_VERSION 3
#define USI_SIZE 980
#define USI_V2_SIZE 556
#define USI_V1_SIZE 484
#define USI_SECTION1_SIZE 354  // written at offset 72 by the core library's packer
#define USI_SECTION2_SIZE 548  // written at offset 428

struct UserSettingInfo {
  WORD version;         // 0: 3
  WORD i8203;           // 2: driver version
  WORD i8204;           // 4: format version
  WORD i5137;           // 6
  WCHAR name[32];       // 8: model name (core packer) or driver name (DMA_GetUserSettingInfo)
  WORD section1Size;    // 72: bytes of the section from 74, 354 or 0
  WCHAR i5129[25];      // 74
  WCHAR i5130[5];       // 124
  WORD i5146;           // 134
  WCHAR i5147[129];     // 136
  WCHAR i5159[17];      // 394: encoded text
  WORD section2Size;    // 428: bytes of the section from 432, 548 or 0
  BYTE rsv430[2];       // 430: zero
  WCHAR i5150[33];      // 432
  WCHAR i5148[13];      // 498
  WCHAR i5161[17];      // 524: encoded text
  WCHAR i5167[33];      // 558
  BYTE i5165;           // 624
  BYTE rsv625[3];       // 625: zero
  INT i5169;            // 628
  INT i5171;            // 632
  INT i5173;            // 636
  WORD i5178;           // 640
  WCHAR i5174[33];      // 642
  WCHAR i5175[17];      // 708: encoded text
  WCHAR i5176[33];      // 742
  WCHAR i5180[25];      // 808
  WCHAR i5182[17];      // 858: encoded text
  BYTE i5183;           // 892
  BYTE rsv893[1];       // 893: zero
  WCHAR i5184[25];      // 894
  WCHAR i5185[17];      // 944: encoded text
  BYTE rsv978[2];       // 978: zero
};
static_assert(sizeof(UserSettingInfo) == USI_SIZE);
static_assert(offsetof(UserSettingInfo, section1Size) == 72);
static_assert(offsetof(UserSettingInfo, i5159) == 394);
static_assert(offsetof(UserSettingInfo, section2Size) == 428);
static_assert(offsetof(UserSettingInfo, i5150) == 432);
static_assert(offsetof(UserSettingInfo, i5169) == 628);
static_assert(offsetof(UserSettingInfo, i5174) == 642);
static_assert(offsetof(UserSettingInfo, i5185) == 944);

// One item of the block: a DrvPrinterData setting and its place here.
struct UsiItem {
  WORD id;     // DDMID
  WORD type;   // DmValueType as stored
  WORD offset; // in the block
  WORD size;   // bytes in the block
};

#define USI_ITEM(m, id, type) {id, type, offsetof(UserSettingInfo, m), sizeof(UserSettingInfo::m)}

inline constexpr UsiItem kUsiHeaderItems[] = {
    USI_ITEM(i8203, 8203, 3), USI_ITEM(i8204, 8204, 3), USI_ITEM(i5137, 5137, 3)};

inline constexpr UsiItem kUsiSection1Items[] = {
    USI_ITEM(i5129, 5129, 6), USI_ITEM(i5130, 5130, 6), USI_ITEM(i5146, 5146, 3),
    USI_ITEM(i5147, 5147, 6), USI_ITEM(i5159, 5159, 6)};

inline constexpr UsiItem kUsiSection2Items[] = {
    USI_ITEM(i5150, 5150, 6), USI_ITEM(i5148, 5148, 6), USI_ITEM(i5161, 5161, 6),
    USI_ITEM(i5167, 5167, 6), USI_ITEM(i5165, 5165, 8), USI_ITEM(i5169, 5169, 1),
    USI_ITEM(i5171, 5171, 1), USI_ITEM(i5173, 5173, 1), USI_ITEM(i5178, 5178, 3),
    USI_ITEM(i5174, 5174, 6), USI_ITEM(i5175, 5175, 6), USI_ITEM(i5176, 5176, 6),
    USI_ITEM(i5180, 5180, 6), USI_ITEM(i5182, 5182, 6), USI_ITEM(i5183, 5183, 8),
    USI_ITEM(i5184, 5184, 6), USI_ITEM(i5185, 5185, 6)};

#undef USI_ITEM

// Version-1 record to current record, byte ranges {to, from, length}.
struct UsiV1Move {
  WORD to, from, length;
};
inline constexpr UsiV1Move kUsiV1Moves[] = {
    {432, 72, 66}, {498, 138, 24}, {522, 162, 2}, {74, 164, 50},
    {124, 214, 8}, {132, 222, 2},  {136, 226, 258}, {134, 224, 2}};
