// The driver's two settings records, exchanged and stored byte for byte:
// DrvDevmode (the settings of one document or job: the public DEVMODEW, the
// private part behind it and the extension kept beside it) and
// DrvPrinterData (the per-printer settings kept in printer data).
//
// Members are named iNNN after the setting identifier (DDMID) that addresses
// them; code reads and writes settings through the field table
// (settings/access/dma_FieldTable.def) and the value accessors, never through
// these names, except for the identity fields, whole-block copies and
// conversion of older formats. drv_Devmode.cpp checks every member against
// the field table at compile time. Bytes no identifier addresses are zero.
#pragma once

#include "platform/wingdi_devmode.h"
#include "platform/wingdi_logfont.h"
#include "platform/wintypes.h"

// Identity values of records this driver builds.
#define DRV_SPEC_VERSION 0x0401      // dmSpecVersion
#define DRV_PRIVATE_VERSION 0x5135   // dmDriverVersion, item 257, item 1793, item 8204
#define DRV_DRIVER_VERSION 0x2144    // item 258, item 8203
#define DRV_DEVMODE_PUBLIC_SIZE 220  // dmSize (212 and 1568 are accepted as input)
#define DRV_DRIVER_EXTRA 1348        // dmDriverExtra
#define DRV_DEVMODE_SHORT_SIZE 1568  // public + private part: what applications hold
#define DRV_EXTENSION_SIZE 3888
#define DRV_DEVMODE_FULL_SIZE 5456   // short form + extension
// In place of a buffer size: the DEVMODE's own dmSize + dmDriverExtra,
// which the caller vouches for. Wherever the caller's size is known it is
// passed instead, and no read goes past it.
#define DRV_DEVMODE_OWN_SIZE 0xFFFFFFFFu
#define DRV_PRINTERDATA_SIZE 5312    // item 8202
#define DRV_DEVMODE_FORM_SHORT 1     // form argument of devmode_*: 1 short, else full

// Private part, bytes 220-1567 of DrvDevmode (comments give DrvDevmode offsets).
struct DrvDevmodePrivate {
  WORD i257;  // 220: WORD, private format version, 0x5135
  WORD i258;  // 222: WORD, driver version, 0x2144
  WCHAR i259[32];  // 224: text, 64 bytes, model name
  DWORD i260;  // 288: DWORD, flag word: bit n = item 1281 + n
  DWORD i261;  // 292: DWORD, flag word: bit n = item 1313 + n
  WORD i262;  // 296: WORD, output paper code (267 = same as input)
  WORD i263;  // 298: WORD, scale
  BYTE i264;  // 300: BYTE (reported as WORD)
  BYTE rsv301[1];  // 301: reserved, zero
  WORD i265;  // 302: WORD, input tray
  WORD i266;  // 304: WORD
  WORD i388;  // 306: WORD
  BYTE i267;  // 308: BYTE (reported as WORD), finishing position code
  BYTE rsv309[1];  // 309: reserved, zero
  WORD i268;  // 310: WORD
  WORD i269;  // 312: WORD
  WORD i389;  // 314: WORD
  BYTE i270;  // 316: BYTE (reported as WORD), colour mode: 0 auto, 1 grey, 2 colour
  BYTE rsv317[1];  // 317: reserved, zero
  WORD i271;  // 318: WORD
  BYTE i390;  // 320: BYTE (reported as WORD)
  BYTE i272;  // 321: BYTE (reported as WORD)
  BYTE rsv322[2];  // 322: reserved, zero
  DWORD i273;  // 324: DWORD, mask implied by items 274-285
  SHORT i274;  // 328: short
  SHORT i275;  // 330: short
  SHORT i276;  // 332: short
  SHORT i277;  // 334: short
  SHORT i278;  // 336: short
  SHORT i279;  // 338: short
  SHORT i280;  // 340: short
  SHORT i281;  // 342: short
  SHORT i282;  // 344: short
  SHORT i283;  // 346: short
  SHORT i284;  // 348: short
  SHORT i285;  // 350: short
  BYTE i391;  // 352: BYTE (reported as WORD)
  BYTE rsv353[3];  // 353: reserved, zero
  DWORD i392_394;  // 356: bytes 0-2 are items 392, 393, 394
  DWORD i395_397;  // 360: bytes 0-2 are items 395, 396, 397
  DWORD i398_400;  // 364: bytes 0-2 are items 398, 399, 400
  DWORD i401_403;  // 368: bytes 0-2 are items 401, 402, 403
  BYTE i286;  // 372: BYTE (reported as WORD)
  BYTE i287;  // 373: BYTE (reported as WORD)
  BYTE i288;  // 374: BYTE (reported as WORD)
  BYTE i291;  // 375: BYTE (reported as WORD)
  BYTE i292;  // 376: BYTE (reported as WORD), font substitution
  BYTE i293;  // 377: BYTE (reported as WORD), colour-matching mode
  BYTE i294;  // 378: BYTE (reported as WORD)
  BYTE i295;  // 379: BYTE (reported as WORD), binding edge code: 1, 2, 4, 8, 16, 32
  WORD i296;  // 380: WORD, poster grid: high byte columns, low byte rows
  WCHAR i297[33];  // 382: text, 66 bytes, stamp name (298 is the same bytes)
  WCHAR i299[65];  // 448: text, 130 bytes, stamp text
  BYTE i300;  // 578: BYTE (reported as WORD)
  BYTE rsv579[1];  // 579: reserved, zero
  DWORD i301;  // 580: DWORD
  BYTE i302;  // 584: BYTE (reported as WORD)
  BYTE rsv585[1];  // 585: reserved, zero
  WORD i303;  // 586: WORD
  LOGFONTW i304;  // 588: font, stamp font; members are items 305-319
  BYTE i320;  // 680: BYTE (reported as WORD), staple position
  BYTE i321;  // 681: BYTE (reported as WORD), page layout, 1 = poster
  BYTE i322;  // 682: BYTE (reported as WORD)
  BYTE i323;  // 683: BYTE (reported as WORD)
  WORD i324;  // 684: WORD
  BYTE i325;  // 686: BYTE (reported as WORD), finishing position 0-4
  BYTE rsv687[1];  // 687: reserved, zero
  WORD i326;  // 688: WORD, staple choice
  WORD i327;  // 690: WORD
  BYTE i328;  // 692: BYTE (reported as WORD)
  BYTE i329[49];  // 693: raw bytes, 49, 49-byte text kept as raw bytes
  BYTE i330;  // 742: BYTE (reported as WORD)
  BYTE i331;  // 743: BYTE (reported as WORD)
  BYTE i332;  // 744: BYTE (reported as WORD), banner
  BYTE rsv745[1];  // 745: reserved, zero
  WORD i333;  // 746: WORD
  BYTE i334;  // 748: BYTE (reported as WORD), job type: 0 normal, 1 secure, 2 sample, 3 box, 4 delayed
  BYTE i335;  // 749: BYTE (reported as WORD)
  BYTE i336;  // 750: BYTE (reported as WORD)
  BYTE rsv751[1];  // 751: reserved, zero
  WCHAR i338[9];  // 752: text, 18 bytes
  BYTE i339;  // 770: BYTE (reported as WORD)
  BYTE rsv771[1];  // 771: reserved, zero
  WCHAR i340[9];  // 772: text, 18 bytes
  BYTE i341;  // 790: BYTE (reported as WORD), punch position
  BYTE i342;  // 791: BYTE (reported as WORD)
  BYTE i343;  // 792: BYTE (reported as WORD)
  BYTE rsv793[1];  // 793: reserved, zero
  WORD i344;  // 794: WORD, punch choice
  BYTE i345;  // 796: BYTE (reported as WORD), colour byte, 1 = monochrome
  BYTE i346;  // 797: BYTE
  WORD i348;  // 798: WORD
  WORD i349;  // 800: WORD
  WORD i350;  // 802: WORD
  WORD i351;  // 804: WORD
  WORD i352;  // 806: WORD
  WORD i353;  // 808: WORD
  WORD i354;  // 810: WORD
  WORD i355;  // 812: WORD
  WORD i356;  // 814: WORD
  LOGFONTW i357;  // 816: font, second font; members are items 358-372
  DWORD i373;  // 908: DWORD
  BYTE i404;  // 912: BYTE (reported as WORD)
  BYTE i405;  // 913: BYTE (reported as WORD)
  BYTE i406;  // 914: BYTE (reported as WORD)
  BYTE rsv915[1];  // 915: reserved, zero
  WORD i407;  // 916: WORD
  WORD i408;  // 918: WORD
  WORD i409;  // 920: WORD
  WORD i410;  // 922: WORD
  BYTE i412;  // 924: BYTE (reported as WORD)
  BYTE i413;  // 925: BYTE (reported as WORD)
  WORD i411;  // 926: WORD
  WORD i414;  // 928: WORD
  WCHAR i374[129];  // 930: text, 258 bytes, temporary settings file path
  WCHAR i375[129];  // 1188: text, 258 bytes
  BYTE i376;  // 1446: BYTE (reported as WORD)
  BYTE i377;  // 1447: BYTE (reported as WORD)
  BYTE i379;  // 1448: BYTE (reported as WORD)
  BYTE rsv1449[1];  // 1449: reserved, zero
  WORD i380;  // 1450: WORD
  BYTE i381;  // 1452: BYTE (reported as WORD)
  BYTE i382;  // 1453: BYTE (reported as WORD)
  BYTE i383;  // 1454: BYTE (reported as WORD)
  BYTE rsv1455[1];  // 1455: reserved, zero
  WORD i384;  // 1456: WORD
  WORD i385;  // 1458: WORD
  BYTE i386;  // 1460: BYTE (reported as WORD)
  BYTE i387;  // 1461: BYTE (reported as WORD)
  WCHAR i435[5];  // 1462: text, 10 bytes
  WCHAR i436[5];  // 1472: text, 10 bytes
  BYTE i437;  // 1482: BYTE
  BYTE i438;  // 1483: BYTE
  BYTE i439;  // 1484: BYTE
  BYTE i440;  // 1485: BYTE
  BYTE i441;  // 1486: BYTE
  BYTE i442;  // 1487: BYTE
  BYTE i443;  // 1488: BYTE
  BYTE i444;  // 1489: BYTE
  BYTE i445;  // 1490: BYTE
  BYTE i446;  // 1491: BYTE
  BYTE i447;  // 1492: BYTE
  BYTE i448;  // 1493: BYTE
  BYTE i449;  // 1494: BYTE
  BYTE i450;  // 1495: BYTE
  BYTE rsv1496[4];  // 1496: reserved, zero
  BYTE i451;  // 1500: BYTE
  BYTE i452;  // 1501: BYTE
  WORD i453;  // 1502: WORD
  BYTE i456;  // 1504: BYTE (reported as WORD)
  BYTE i457;  // 1505: BYTE, non-zero: mirror private items into public fields
  BYTE i454;  // 1506: BYTE
  BYTE i455;  // 1507: BYTE
  BYTE i458;  // 1508: BYTE
  BYTE i459;  // 1509: BYTE
  SHORT i460;  // 1510: short
  SHORT i461;  // 1512: short
  BYTE rsv1514[2];  // 1514: reserved, zero
  DWORD i462;  // 1516: DWORD, flag word: bit n = item 1345 + n
  BYTE rsv1520[4];  // 1520: reserved, zero
  BYTE i463;  // 1524: BYTE
  BYTE rsv1525[7];  // 1525: reserved, zero
  BYTE i464;  // 1532: BYTE
  BYTE rsv1533[7];  // 1533: reserved, zero
  BYTE i465;  // 1540: BYTE
  BYTE rsv1541[27];  // 1541: reserved, zero
};
static_assert(sizeof(DrvDevmodePrivate) == DRV_DRIVER_EXTRA);

// Extension, bytes 1568-5455 of DrvDevmode (comments give offsets from its start).
struct DrvDevmodeExtension {
  WORD i1793;  // 0: WORD, extension format version, 0x5135
  WORD i1794;  // 2: WORD
  WCHAR i1795[129];  // 4: text, 258 bytes
  WORD i1796;  // 262: WORD
  WCHAR i1797[41];  // 264: text, 82 bytes
  WCHAR i1798[83];  // 346: text, 166 bytes
  WCHAR i1799[261];  // 512: text, 522 bytes
  WORD i1800;  // 1034: WORD, clock time flag
  WORD i1801;  // 1036: WORD, hour
  WORD i1802;  // 1038: WORD, minute
  WORD i1803;  // 1040: WORD
  WORD i1804;  // 1042: WORD
  WCHAR i1805[5];  // 1044: text, 10 bytes
  WCHAR i1806[29];  // 1054: text, 58 bytes
  WORD i1807;  // 1112: WORD
  WORD i1808;  // 1114: WORD
  WORD i1809;  // 1116: WORD
  WORD i1810;  // 1118: WORD
  WORD i1811;  // 1120: WORD
  WORD i1812;  // 1122: WORD
  WCHAR i1813[5];  // 1124: text, 10 bytes
  WORD i1814;  // 1134: WORD
  WORD i1815;  // 1136: WORD
  WCHAR i1816[60];  // 1138: text, 120 bytes
  WCHAR i1817[21];  // 1258: text, 42 bytes
  WCHAR i1818[21];  // 1300: text, 42 bytes
  WCHAR i1819[41];  // 1342: text, 82 bytes
  WCHAR i1820[41];  // 1424: text, 82 bytes
  WCHAR i1821[209];  // 1506: text, 418 bytes
  WCHAR i1822[31];  // 1924: text, 62 bytes
  WCHAR i1823[31];  // 1986: text, 62 bytes
  WORD i1824;  // 2048: WORD
  BYTE rsv2050[2];  // 2050: reserved, zero
  LONG i1825;  // 2052: long
  LONG i1826;  // 2056: long
  LONG i1827;  // 2060: long
  LONG i1828;  // 2064: long
  BYTE rsv2068[4];  // 2068: reserved, zero
  WCHAR i1829[128];  // 2072: text, 256 bytes
  WCHAR i1830[129];  // 2328: text, 258 bytes
  WCHAR i1831[25];  // 2586: text, 50 bytes
  WCHAR i1832[129];  // 2636: text, 258 bytes
  WCHAR i1833[129];  // 2894: text, 258 bytes
  WORD i1834;  // 3152: WORD
  WORD i1835;  // 3154: WORD
  WORD i1836;  // 3156: WORD
  WORD i1837;  // 3158: WORD
  WORD i1838;  // 3160: WORD
  WORD i1839;  // 3162: WORD
  WORD i1840;  // 3164: WORD
  WORD i1841;  // 3166: WORD
  WORD i1842;  // 3168: WORD
  WORD i1843;  // 3170: WORD
  WORD i1844;  // 3172: WORD
  WORD i1845;  // 3174: WORD
  WORD i1846;  // 3176: WORD
  WORD i1847;  // 3178: WORD
  WORD i1848;  // 3180: WORD
  WORD i1849;  // 3182: WORD
  WORD i1850;  // 3184: WORD
  WORD i1851;  // 3186: WORD
  WORD i1852;  // 3188: WORD
  WORD i1853;  // 3190: WORD
  BYTE rsv3192[4];  // 3192: reserved, zero
  WCHAR i1854[1];  // 3196: text, 2 bytes
  BYTE rsv3198[2];  // 3198: reserved, zero
  DWORD i1855;  // 3200: DWORD
  WORD i1856;  // 3204: WORD
  WCHAR i1857[261];  // 3206: text, 522 bytes
  BYTE rsv3728[4];  // 3728: reserved, zero
  WCHAR i1858[29];  // 3732: text, 58 bytes, encoded text
  WORD i1859;  // 3790: WORD
  WORD i1860;  // 3792: WORD
  BYTE rsv3794[6];  // 3794: reserved, zero
  BYTE i1861;  // 3800: BYTE
  BYTE rsv3801[7];  // 3801: reserved, zero
  BYTE i1862;  // 3808: BYTE
  BYTE rsv3809[79];  // 3809: reserved, zero
};
static_assert(sizeof(DrvDevmodeExtension) == DRV_EXTENSION_SIZE);

struct DrvDevmode {
  DEVMODEW pub;              // 0: public part, items 1-25
  DrvDevmodePrivate priv;    // 220: private part, items 257-465 and 1281-1376
  DrvDevmodeExtension ext;   // 1568: extension, items 1793-1862
};
static_assert(sizeof(DrvDevmode) == DRV_DEVMODE_FULL_SIZE);
static_assert(offsetof(DrvDevmode, priv) == DRV_DEVMODE_PUBLIC_SIZE);
static_assert(offsetof(DrvDevmode, ext) == DRV_DEVMODE_SHORT_SIZE);

// Five WORDs of one printer-data record k (items 6145 + k ... 6205 + k).
struct DrvPdWordRecord {
  WORD w[5];  // w[j] is item 6145 + 15 j + k
};
static_assert(sizeof(DrvPdWordRecord) == 10);

// One user-defined paper slot.
struct DrvUserPaperSlot {
  WORD width;       // 0.1 mm
  WORD length;      // 0.1 mm
  WCHAR name[32];   // NUL-terminated
};
static_assert(sizeof(DrvUserPaperSlot) == 68);

struct DrvPrinterData {
  WORD i8202;  // 0: WORD, block size, 5312
  WORD i8204;  // 2: WORD, format version, 0x5135
  WORD i8203;  // 4: WORD, driver version, 0x2144
  BYTE rsv6[2];  // 6: reserved, zero
  DWORD optionFlags;  // 8: flag word: bit n = item 4097 + n
  INT i8206;  // 12: int
  WORD i5127;  // 16: WORD
  WCHAR i5121[33];  // 18: text, 66 bytes, user name
  BYTE rsv84[796];  // 84: reserved, zero
  INT i5648;  // 880: int
  WORD i5123;  // 884: WORD
  WORD i5649;  // 886: WORD
  WORD i5125;  // 888: WORD
  WORD i5126;  // 890: WORD
  INT i8201;  // 892: int
  WORD i5633;  // 896: WORD
  WORD i5634;  // 898: WORD
  WORD i5635;  // 900: WORD
  WORD i5636;  // 902: WORD
  WORD i5637;  // 904: WORD
  WORD i5638;  // 906: WORD
  WORD i5639;  // 908: WORD
  WORD i5640;  // 910: WORD
  WORD i5641;  // 912: WORD
  WORD i5642;  // 914: WORD
  WCHAR i5643[15];  // 916: text, 30 bytes
  WCHAR i5644[15];  // 946: text, 30 bytes
  WCHAR i5645[15];  // 976: text, 30 bytes
  WCHAR i5646[15];  // 1006: text, 30 bytes
  WCHAR i5647[15];  // 1036: text, 30 bytes
  BYTE rsv1066[6];  // 1066: reserved, zero
  INT i5650;  // 1072: int
  BYTE rsv1076[22];  // 1076: reserved, zero
  WCHAR i5130[5];  // 1098: text, 10 bytes
  WORD i5131;  // 1108: WORD
  WORD i5132;  // 1110: WORD
  WORD i5651;  // 1112: WORD
  BYTE rsv1114[6];  // 1114: reserved, zero
  WORD i5134;  // 1120: WORD
  WORD i5135;  // 1122: WORD
  DWORD i8205;  // 1124: DWORD, device (stream) version
  BYTE rsv1128[4];  // 1128: reserved, zero
  WORD i5136;  // 1132: WORD
  WCHAR i5129[25];  // 1134: text, 50 bytes
  BYTE rsv1184[4];  // 1184: reserved, zero
  WORD i5137;  // 1188: WORD
  BYTE rsv1190[6];  // 1190: reserved, zero
  BYTE i5138;  // 1196: BYTE
  BYTE rsv1197[7];  // 1197: reserved, zero
  WORD i5653;  // 1204: WORD
  WORD i5654;  // 1206: WORD
  WCHAR i5141[6];  // 1208: text, 12 bytes
  WORD i5142;  // 1220: WORD
  WCHAR i5143[6];  // 1222: text, 12 bytes
  WORD i5144;  // 1234: WORD
  WORD i5145;  // 1236: WORD
  BYTE rsv1238[6];  // 1238: reserved, zero
  WORD i5146;  // 1244: WORD
  WCHAR i5147[129];  // 1246: text, 258 bytes
  DWORD i8207;  // 1504: DWORD
  WCHAR i5148[13];  // 1508: text, 26 bytes
  BYTE i5149;  // 1534: BYTE
  BYTE rsv1535[1];  // 1535: reserved, zero
  WCHAR i5150[33];  // 1536: text, 66 bytes
  BYTE i5652;  // 1602: BYTE
  BYTE rsv1603[5];  // 1603: reserved, zero
  DrvPdWordRecord records6145[15];  // 1608: record k: items 6145 + k, 6160 + k, 6175 + k, 6190 + k, 6205 + k
  DrvUserPaperSlot userPapers0[10];  // 1758: user-defined papers, slots 0-9: items 5889/5909/5929 + n
  WORD i8208;  // 2438: WORD
  WCHAR i8209[22];  // 2440: text, 44 bytes
  WCHAR i6401[25];  // 2484: text, 50 bytes
  WCHAR i6402[25];  // 2534: text, 50 bytes
  WCHAR i6403[25];  // 2584: text, 50 bytes
  WCHAR i6404[25];  // 2634: text, 50 bytes
  WCHAR i6405[25];  // 2684: text, 50 bytes
  WCHAR i6406[25];  // 2734: text, 50 bytes
  WCHAR i6407[25];  // 2784: text, 50 bytes
  WCHAR i6408[25];  // 2834: text, 50 bytes
  WCHAR i6409[25];  // 2884: text, 50 bytes
  WCHAR i6410[25];  // 2934: text, 50 bytes
  WORD i8210;  // 2984: WORD
  BYTE rsv2986[2];  // 2986: reserved, zero
  DWORD flags4609;  // 2988: flag word: bit n = item 4609 + n
  WCHAR i5152[13];  // 2992: text, 26 bytes
  BYTE rsv3018[6];  // 3018: reserved, zero
  BYTE i5153;  // 3024: BYTE, special mode
  BYTE rsv3025[7];  // 3025: reserved, zero
  BYTE i5154;  // 3032: BYTE
  BYTE rsv3033[1];  // 3033: reserved, zero
  WORD i5155;  // 3034: WORD
  WORD i5156;  // 3036: WORD
  WORD i5157;  // 3038: WORD
  WORD i5158;  // 3040: WORD
  BYTE rsv3042[6];  // 3042: reserved, zero
  BYTE i4353;  // 3048: BYTE
  BYTE i4354;  // 3049: BYTE
  BYTE i4355;  // 3050: BYTE
  BYTE rsv3051[1];  // 3051: reserved, zero
  WCHAR i5159[17];  // 3052: text, 34 bytes, encoded text
  WCHAR i5160[17];  // 3086: text, 34 bytes, encoded text
  WCHAR i5161[17];  // 3120: text, 34 bytes, encoded text
  BYTE i8211;  // 3154: BYTE
  BYTE rsv3155[1];  // 3155: reserved, zero
  DrvUserPaperSlot userPapers10[10];  // 3156: slots 10-19: items 5899/5919/5939 + n - 10
  BYTE i5162;  // 3836: BYTE
  BYTE rsv3837[7];  // 3837: reserved, zero
  BYTE i5163;  // 3844: BYTE, account mode
  BYTE i5164;  // 3845: BYTE, administrator pop-up
  BYTE i5165;  // 3846: BYTE, user pop-up
  BYTE rsv3847[1];  // 3847: reserved, zero
  WCHAR i5166[33];  // 3848: text, 66 bytes
  WCHAR i5167[33];  // 3914: text, 66 bytes
  INT i5168;  // 3980: int
  INT i5169;  // 3984: int
  INT i5170;  // 3988: int
  INT i5171;  // 3992: int
  INT i5172;  // 3996: int
  INT i5173;  // 4000: int
  WCHAR i5174[33];  // 4004: text, 66 bytes
  WCHAR i5175[17];  // 4070: text, 34 bytes, encoded text
  WCHAR i5176[33];  // 4104: text, 66 bytes
  BYTE i5177;  // 4170: BYTE
  BYTE rsv4171[1];  // 4171: reserved, zero
  WORD i5178;  // 4172: WORD
  WCHAR i5179[25];  // 4174: text, 50 bytes
  WCHAR i5180[25];  // 4224: text, 50 bytes
  WCHAR i5181[17];  // 4274: text, 34 bytes, encoded text
  WCHAR i5182[17];  // 4308: text, 34 bytes, encoded text
  BYTE i5183;  // 4342: BYTE
  BYTE rsv4343[1];  // 4343: reserved, zero
  WCHAR i5184[25];  // 4344: text, 50 bytes
  WCHAR i5185[17];  // 4394: text, 34 bytes, encoded text
  BYTE i4356;  // 4428: BYTE
  BYTE i4357;  // 4429: BYTE
  BYTE i4358;  // 4430: BYTE
  BYTE rsv4431[5];  // 4431: reserved, zero
  BYTE i4359;  // 4436: BYTE
  BYTE rsv4437[7];  // 4437: reserved, zero
  DWORD flags4129;  // 4444: flag word: bit n = item 4129 + n
  BYTE i4360;  // 4448: BYTE
  BYTE i4361;  // 4449: BYTE
  BYTE rsv4450[2];  // 4450: reserved, zero
  INT i5186;  // 4452: int
  BYTE rsv4456[4];  // 4456: reserved, zero
  BYTE i4362;  // 4460: BYTE
  BYTE rsv4461[1];  // 4461: reserved, zero
  WORD i5187;  // 4462: WORD
  WORD i5188;  // 4464: WORD
  WORD i5189;  // 4466: WORD
  WORD i5190;  // 4468: WORD
  WORD i5191;  // 4470: WORD
  WORD i5192;  // 4472: WORD
  WORD i5193;  // 4474: WORD
  WORD i5194;  // 4476: WORD
  WORD i5195;  // 4478: WORD
  WORD i5196;  // 4480: WORD
  WORD i5197;  // 4482: WORD
  WORD i5198;  // 4484: WORD
  BYTE rsv4486[6];  // 4486: reserved, zero
  WCHAR i8212[33];  // 4492: text, 66 bytes
  BYTE rsv4558[754];  // 4558: reserved, zero
};
static_assert(sizeof(DrvPrinterData) == DRV_PRINTERDATA_SIZE);

// Size of a form: 1568 for DRV_DEVMODE_FORM_SHORT, 5456 for any other value.
DWORD devmode_Size(INT form);
// New zero-filled global-heap block of that form (GlobalFree), or null.
DrvDevmode* devmode_Alloc(INT form);
// Copies 1568 or 5456 bytes; null pointers do nothing.
void devmode_Copy(DrvDevmode* dst, const DrvDevmode* src, INT form);
// Zero-fills 1568 or 5456 bytes; a null block does nothing.
void devmode_Clear(DrvDevmode* dm, INT form);
