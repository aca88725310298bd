/*
 * Resolves identifiers by linear search through the compile-time tables and keeps no state.
 * dma_MapDMAID turns a public identifier into a DDMID, and dma_FindField turns that into types,
 * sizes and an address inside the caller's record, valid only as long as the record is.
 */
#include "settings/access/dma_FieldTable.h"

#include "driver/common/drv_Devmode.h"
#include "settings/access/dma_ValueAccess.h"

INT dma_GetTypeSize(WORD type) {
  switch (type) {
    case DM_TYPE_INT:
    case DM_TYPE_LONG:
    case DM_TYPE_DWORD:
    case DM_TYPE_MEMBER: return 4;
    case DM_TYPE_SHORT:
    case DM_TYPE_WORD: return 2;
    case DM_TYPE_TEXT:
    case DM_TYPE_LOGFONT: return 8;  // a reference
    case DM_TYPE_BYTE: return 1;
    default: return -1;
  }
}

WORD dma_FindField(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, DmaFieldInfo* info) {
  for (const DmaFieldRange& range : kDmaFieldRanges) {
    if (id < range.first || id > range.last) continue;
    info->base = range.base;
    const DmaField* field = nullptr;
    for (WORD k = 0; k < range.count; ++k) {
      if (range.fields[k].id == id) {
        field = &range.fields[k];
        break;
      }
    }
    // The first range that contains the identifier decides; a hole in it ends the search.
    if (!field) return DMA_ST_FAILED;
    BYTE* record = nullptr;
    switch (range.base) {
      case DM_BASE_DEVMODE: record = reinterpret_cast<BYTE*>(dm); break;
      // The null test must come before the offset is added, or a missing record would pass the
      // check below.
      case DM_BASE_EXTENSION: record = dm ? reinterpret_cast<BYTE*>(dm) + DRV_DEVMODE_SHORT_SIZE : nullptr; break;
      default: record = reinterpret_cast<BYTE*>(pd); break;
    }
    INT size = dma_GetTypeSize(field->storedType);
    if (!record || size < 0) return DMA_ST_FAILED;
    info->storedType = field->storedType;
    info->reportedType = field->reportedType;
    info->storedSize = size;
    info->capacity = field->capacity;
    info->address = record + field->offset;
    info->offset = field->offset;
    info->field = field;
    return DMA_ST_OK;
  }
  return DMA_ST_NO_RANGE;
}

BOOL dma_GetBitMask(DDMID id, DWORD* mask) {
  for (const DmaBitMask& bit : kDmaBitMasks) {
    if (bit.id == id) {
      // A null mask is allowed, for callers who only ask whether the item has two states.
      if (mask) *mask = bit.mask;
      return TRUE;
    }
  }
  return FALSE;
}

DDMID dma_MapDMAID(DMAID id) {
  for (const DmaIdMapRow& row : kDmaIdMap) {
    if (id < row.first || id > row.last) continue;
    for (WORD k = 0; k < row.count; ++k)
      if (row.pairs[k].dmaId == id) return row.pairs[k].ddmId;
    return 0;
  }
  return 0;
}
