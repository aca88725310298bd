// libFuzzer target over the database reader: any byte string is loaded as a
// model image, checked as at open, and every key and record is read; the
// sanitizers catch any read outside the image.
#include <cstddef>
#include <cstdint>

#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/ddd_Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ddd_fmt;
  if (size > (1u << 20)) return 0;
  DddImage model{};
  if (ddd_LoadImageMemory(data, static_cast<DWORD>(size), &model, nullptr) != DDD_OK) return 0;
  if (ddd_ReadVersion(&model) == DDD_OK) {
    // The open check walks every record the directory names; what follows
    // reads them whether it passed or not.
    ddd_CheckImages(&model, nullptr);
    for (WORD k = 0; k < kKeyCount; ++k) {
      LPWSTR s = nullptr;
      if (kKeyTable[k].size == kVarSize) {
        ddd_ReadKeyString(&model, k, 0, &s);
        ddd_FreeMemory(s);
      } else {
        ddd_GetKeyValue(&model, k, kKeyTable[k].size, 0);
      }
    }
    for (WORD type : kDirOrder) {
      WORD count = ddd_GetRecordCount(&model, type);
      for (WORD n = 1; n <= count && n <= 64; ++n) {
        DddRecord* r = nullptr;
        if (ddd_ReadRecordAt(DDD_READ_FULL, &model, nullptr, type, n, &r) != DDD_OK) continue;
        // Records that lead on to others: data-block operands, bitmaps.
        if (type == kRecConstraint7 || type == kRecConstraint8) {
          ddd_ResolveDataBlockValue(&model, &r->u.constraint.head);
        } else if (type == kRecPreview) {
          BYTE* dib = nullptr;
          ddd_GetPreviewLayer(&model, nullptr, r, nullptr, nullptr, &dib, nullptr);
          ddd_FreeMemory(dib);
        } else if (type == kRecDeviceItem || type == kRecItem) {
          for (WORD k = 0; k <= 3; ++k) {
            DddRecord* info = nullptr;
            if (ddd_ReadOptionRecordInfo(&model, nullptr, r->id, k, &info) == DDD_OK) ddd_FreeRecord(&info, -1);
          }
        }
        ddd_FreeRecord(&r, -1);
      }
    }
    ddd_FreeMemory(ddd_GetBaseBitmap(&model, nullptr, nullptr, nullptr, nullptr));
    void* value = nullptr;
    if (ddd_ReadItemDefault(&model, nullptr, 8, &value, nullptr) == DDD_OK) ddd_FreeMemory(value);
  }
  ddd_ReleaseImage(&model);
  return 0;
}
