/*
 * Builds the bytes that close a print job and patches values into a job header held in memory. A
 * trailer is the UEL, the job information lines if a record is given, and the end-of-job text with
 * its line end. The size functions supply the allocation and the write functions the bytes, so
 * both must change together. The model decides the text mode and the form of the end text.
 */
#include "driver/common/jt_JobTrailer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/common/ddd_Access.h"
#include "driver/common/ji_JobInfo.h"
#include "platform/winmem.h"

namespace {

// A null model takes the plain form.
bool JobAttrForm(DddImage* model) { return model && ddd_HasFeature(model, DDD_FEATURE_BIT(18)); }

LPCWSTR EndText(DddImage* model) { return JobAttrForm(model) ? JT_EOJ_JOBATTR : JT_EOJ_PLAIN; }

INT EndLength(DddImage* model) { return static_cast<INT>(std::char_traits<char16_t>::length(EndText(model))); }

// Copies text over the header at offset, only when it stays inside it.
BOOL Patch(DddImage* model, const std::u16string& text, DWORD offset, BYTE* header, DWORD headerLength) {
  // Offset 0 means the header has no place for the value, which counts as success.
  if (offset == 0) return TRUE;
  if (!header) return FALSE;
  BYTE bytes[64];
  INT n = pjl_PutText(pjl_GetTextMode(model), text.c_str(), bytes, sizeof bytes);
  // The offset is checked first so that the subtraction cannot wrap: 14 bytes at offset 90 of a
  // 100-byte header are refused, as only 10 remain.
  if (n < 0 || offset > headerLength || static_cast<DWORD>(n) > headerLength - offset) return FALSE;
  std::memcpy(header + offset, bytes, static_cast<size_t>(n));
  return TRUE;
}

std::u16string Narrow(const char* s) {
  std::u16string r;
  while (*s) r += static_cast<char16_t>(static_cast<unsigned char>(*s++));
  return r;
}

}  // namespace

INT jt_UelSize() { return PJL_UEL_LENGTH + 5; }

INT jt_WriteUel(BYTE* buffer, INT capacity) { return pjl_PutUel(buffer, capacity); }

INT jt_EndSize(DddImage* model, DddImage* base) { return EndLength(model) + 1 + 5; }

INT jt_WriteEnd(DddImage* model, DddImage* base, BYTE* buffer, INT capacity) {
  INT a = pjl_PutText(pjl_GetTextMode(model), EndText(model), buffer, capacity);
  if (a < 0) return a;
  INT b = pjl_GetLineEnd(buffer + a, capacity - a);
  return b < 0 ? b : a + b;
}

INT jt_TrailerSize(DddImage* model, DddImage* base) { return 1 + PJL_UEL_LENGTH + EndLength(model) + 5; }

INT jt_WriteTrailer(DddImage* model, DddImage* base, BYTE* buffer, INT capacity) {
  INT a = jt_WriteUel(buffer, capacity);
  if (a < 0) return a;
  INT b = jt_WriteEnd(model, base, buffer + a, capacity - a);
  return b < 0 ? b : a + b;
}

// On success the caller owns *bytes and frees it with GlobalFree; on failure it stays null.
// *length is the count written, not the size allocated.
INT jt_BuildJobTrailer(DddImage* model, DddImage* base, DrvJobInfo* info, BYTE** bytes, DWORD* length,
                       DWORD* status) {
  if (!bytes || !length) return PJL_ERR_COPY_NULL;
  *bytes = nullptr;
  *length = 0;
  if (status) *status = 0;
  INT size = 0;
  BYTE scratch[JI_BUFFER_SIZE];
  if (info) {
    INT more = 1, lines = 0;
    // This pass only measures. Running until more is 0 also rewinds the formatter, so the second
    // pass yields the same lines from the start.
    while (more) {
      INT n = ji_Write(info, scratch, &more);
      if (n < 0) return PJL_ERR_COPY;
      lines += n;
    }
    size = jt_UelSize() + lines + jt_EndSize(model, base);
  } else {
    size = jt_TrailerSize(model, base);
  }
  BYTE* out = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(size)));
  if (!out) return PJL_ERR_COPY;
  INT at = 0;
  if (!info) {
    at = jt_WriteTrailer(model, base, out, size);
  } else {
    at = jt_WriteUel(out, size);
    INT more = 1;
    DWORD st = 0;
    while (at >= 0 && more) {
      // A negative result ends the loop and is carried in at to the common cleanup below.
      INT n = ji_Format(info, out + at, size - at < JI_BUFFER_SIZE ? size - at : JI_BUFFER_SIZE, &more, &st);
      at = n < 0 ? PJL_ERR_COPY : at + n;
    }
    if (status) *status = st;
    if (at >= 0) {
      INT e = jt_WriteEnd(model, base, out + at, size - at);
      at = e < 0 ? e : at + e;
    }
  }
  if (at < 0) {
    GlobalFree(out);
    return at;
  }
  *bytes = out;
  *length = static_cast<DWORD>(at);
  return 0;
}

BOOL jt_PatchBktp(DddImage* model, DddImage* base, WORD value, DWORD offset, BYTE* header, DWORD headerLength) {
  char b[24];
  std::snprintf(b, sizeof b, "@BKTP=%d", value);
  std::u16string text = Narrow(b);
  if (JobAttrForm(model)) text = u"@PJL SET JOBATTR=\"" + text + u"\"";
  return Patch(model, text, offset, header, headerLength);
}

BOOL jt_PatchSide2(DddImage* model, DddImage* base, WORD value, DWORD offset, BYTE* header, DWORD headerLength) {
  char b[40];
  // Padding to five places gives every WORD value the same 28 characters, so a new value fully
  // covers an earlier one.
  std::snprintf(b, sizeof b, "@PJL SET IWASIDE2START=%5u", static_cast<unsigned>(value));
  return Patch(model, Narrow(b), offset, header, headerLength);
}
