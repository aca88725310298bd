/*
 * Gathers enumerated TrueType fonts into a chain of heap nodes, looks faces up in the sheet
 * state's font array and picks the text for a font kind. UI_FontEnumProc appends to one
 * UI_FontList across all its calls, so that record must start out zeroed. UI_FontListFree also
 * frees the record itself, which therefore has to come from GlobalAlloc. The array lookup and the
 * kind text do not touch the chain.
 */
#include "driver/ui/UI_FontList.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "platform/winmem.h"

namespace {

LPWSTR copyText(LPCWSTR text) {
  const size_t n = std::char_traits<char16_t>::length(text);
  // GPTR zero-fills the block, which supplies the terminator the copy below leaves out.
  auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text, n * sizeof(WCHAR));
  return copy;
}

void copyBounded(LPWSTR out, LPCWSTR text) {
  const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(text), UI_FONT_KIND_CHARS - 1);
  std::memcpy(out, text, n * sizeof(WCHAR));
  out[n] = 0;
}

bool sameAsResource(LPCWSTR text, UINT id) {
  WCHAR resource[UI_FONT_KIND_CHARS * 2];
  return res_LoadString(id, resource, UI_FONT_KIND_CHARS * 2) > 0 && std::u16string(resource) == text;
}

}  // namespace

int CALLBACK UI_FontEnumProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM list) {
  auto* l = reinterpret_cast<UI_FontList*>(list);
  if (!l || !font) return 0;
  if (!(fontType & TRUETYPE_FONTTYPE)) return 1;
  auto* node = static_cast<UI_FontNode*>(GlobalAlloc(GPTR, sizeof(UI_FontNode)));
  WCHAR face[LF_FACESIZE + 1]{};
  std::memcpy(face, font->lfFaceName, sizeof font->lfFaceName);  // a full field has no terminator
  if (node) node->face = copyText(face);
  if (node) node->font = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
  // A partly built node is undone here; nodes chained earlier stay in the list for
  // UI_FontListFree.
  if (!node || !node->face || !node->font) {
    if (node && node->face) GlobalFree(node->face);
    if (node && node->font) GlobalFree(node->font);
    if (node) GlobalFree(node);
    return 0;
  }
  *node->font = *font;
  // With width 0, GDI chooses the width that suits the height.
  node->font->lfWidth = 0;
  if (l->tail) l->tail->next = node;
  else l->head = node;
  l->tail = node;
  ++l->count;
  return 1;
}

void UI_FontListFree(UI_FontList* list) {
  if (!list) return;
  for (UI_FontNode* n = list->head; n;) {
    UI_FontNode* next = n->next;
    GlobalFree(n->face);
    GlobalFree(n->font);
    GlobalFree(n);
    n = next;
  }
  if (list->names) GlobalFree(list->names);
  GlobalFree(list);
}

const LOGFONTW* UI_FontArrayFind(const UI_SheetState* state, LPCWSTR face, INT* status) {
  INT ignored = 0;
  INT& s = status ? *status : ignored;
  if (!state || !face) {
    s = UI_FONT_BAD_ARGS;
    return nullptr;
  }
  if (!state->fonts || state->fontCount == 0) {
    s = UI_FONT_NO_ARRAY;
    return nullptr;
  }
  const size_t n = std::char_traits<char16_t>::length(face);
  for (DWORD i = 0; i < state->fontCount; ++i) {
    const LOGFONTW& f = state->fonts[i];
    // Comparing n + 1 characters includes the terminator, so "Abc" does not match "Abcd"; the
    // length test keeps the comparison inside lfFaceName.
    if (n < LF_FACESIZE && std::memcmp(f.lfFaceName, face, (n + 1) * sizeof(WCHAR)) == 0) {
      s = UI_FONT_FOUND;
      return &f;
    }
  }
  s = UI_FONT_NOT_FOUND;
  return nullptr;
}

BOOL UI_FontKindText(HMODULE, LPWSTR out, LPCWSTR text, LPCWSTR explicitText) {
  if (!out || !text) return 0;
  if (explicitText) {
    copyBounded(out, explicitText);
    return 1;
  }
  const UINT id = sameAsResource(text, 731) ? 733 : sameAsResource(text, 732) ? 734 : 735;
  // Zero-filled, so a failed load yields an empty text, still with result 1.
  WCHAR face[UI_FONT_KIND_CHARS]{};
  res_LoadString(id, face, UI_FONT_KIND_CHARS);
  copyBounded(out, face);
  return 1;
}
