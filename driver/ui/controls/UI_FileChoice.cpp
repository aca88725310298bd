/*
 * Lets the user pick a file and stores the path, split into name and folder, in the settings the
 * button's record names. Each round builds the dialog's start folder, prefilled name and filter
 * afresh, shows it, then checks the choice before storing anything. A refused choice brings the
 * dialog back; a cancel or a dialog error ends the loop. After a success the changed folder and
 * name options are passed to the change handling through the message context.
 */
#include "driver/ui/controls/UI_FileChoice.h"

#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "platform/commdlg.h"
#include "platform/winfile.h"
#include "platform/winnls.h"

namespace {

constexpr INT kPathChars = 261;
constexpr INT kTextChars = 127;
constexpr DWORD kDefaultFlags = 0x20805;  // read-only box hidden, path must exist, no network button
constexpr INT kMaxRounds = 64;            // a dialog that keeps failing its checks is given up

std::u16string Str(LPCWSTR t) { return t ? std::u16string(t) : std::u16string(); }

// UI_NONE, a missing string and an empty one all count as not loaded.
bool LoadRes(INT id, LPWSTR buffer, INT capacity) {
  return id != UI_NONE && LoadStringW(res_GetModule(), static_cast<UINT>(id), buffer, capacity) > 0;
}

// A text setting's value, empty when unreadable.
std::u16string TextOf(const UI_MsgContext* ctx, WORD option) {
  if (!option) return {};
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // Type 6 is a text, whose slot holds a pointer; the characters are copied out, so the caller
  // keeps no pointer into the settings.
  if (dm_GetValue(option, ctx->dm, ctx->pd, &type, &size, &v) != 0 || type != 6) return {};
  return Str(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(v)));
}

// Counts bytes in the system code page without a terminator, so a double-byte character counts as
// 2. An empty text gives 0.
INT AnsiBytes(const std::u16string& t) {
  return WideCharToMultiByte(CP_ACP, 0, t.c_str(), static_cast<int>(t.size()), nullptr, 0, nullptr, nullptr);
}

bool IsFolder(const std::u16string& path) {
  if (path.empty()) return false;
  const DWORD a = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Store(UI_MsgContext* ctx, WORD option, INT limit, const std::u16string& text) {
  // An option of 0 or a limit without room means there is nothing to store, which counts as
  // success.
  if (!option || limit <= 0) return true;
  std::vector<WCHAR> buffer(static_cast<size_t>(limit) + 1, 0);
  lstrcpynW(buffer.data(), text.c_str(), limit + 1);
  LPCWSTR value = buffer.data();  // a text value is given by the address of its pointer
  // The size is in bytes and includes the terminator: limit 10 gives 22.
  return item_SetValue(option, ctx->dm, ctx->pd, limit * 2 + 2, 6, &value) != 0;
}

void Message(HWND dialog, INT id) {
  if (id == UI_NONE || id == 0) return;
  UI_MessageBoxRes(dialog, UI_IDS_CAPTION, nullptr, MB_ICONWARNING, id, nullptr);
}

// 0 stored, 1 a check failed (its message shown), -1 failure.
INT CheckAndStore(UI_MsgContext* ctx, const UI_FileActionData* d, std::u16string path, WORD nameOffset,
                  WORD extensionOffset) {
  if (!ctx->pd) return -1;
  // The dialog's extension offset points just after the dot, so offset - 1 is the dot itself. For
  // "C:\a\b.txt" the offset is 7 and the path is cut to 6 characters, "C:\a\b". An offset of 0
  // means there is no extension.
  if ((d->checks & UI_FILE_DROP_EXTENSION) && extensionOffset > 0 && extensionOffset - 1u < path.size())
    path.resize(extensionOffset - 1u);
  // The clamp keeps substr from throwing on an offset past the end. The folder part keeps its
  // trailing separator, so folder and name joined give the path again.
  const size_t cut = nameOffset <= path.size() ? nameOffset : path.size();
  const std::u16string name = path.substr(cut), folder = path.substr(0, cut);
  // All tests come before the first store, so a refused choice leaves the settings as they were.
  if (((d->checks & UI_FILE_CHECK_NAME_LENGTH) && AnsiBytes(name) > d->nameLimit) ||
      ((d->checks & UI_FILE_CHECK_FOLDER_LENGTH) && AnsiBytes(folder) > d->folderLimit) ||
      ((d->checks & UI_FILE_CHECK_PATH_LENGTH) && AnsiBytes(path) > d->pathLimit)) {
    Message(ctx->dialog, d->lengthMessage);
    return 1;
  }
  if (d->check && !d->check(ctx, path.c_str(), static_cast<INT>(cut), extensionOffset)) {
    Message(ctx->dialog, d->refusedMessage);
    return 1;
  }
  if (!Store(ctx, d->nameOption, d->nameLimit, name) || !Store(ctx, d->folderOption, d->folderLimit, folder) ||
      !Store(ctx, d->pathOption, d->pathLimit, path))
    return -1;
  return 0;
}

}  // namespace

// "%ICM%" finds the token ICM and gives the system directory followed by \Spool\Drivers\Color.
// *out stays null on a failure after the argument test.
BOOL UI_ExpandFolderTokens(LPCWSTR text, LPWSTR* out) {
  if (!text || !out) return 0;
  *out = nullptr;
  const std::u16string t(text);
  std::u16string result;
  // The token ends the text: what follows the closing '%' is not copied.
  const size_t open = t.find(u'%');
  if (open == std::u16string::npos) {
    result = t;
  } else {
    const size_t close = t.find(u'%', open + 1);
    // An unclosed '%' and an empty token, as in "%%", are both refused.
    if (close == std::u16string::npos || close == open + 1) return 0;
    const std::u16string token = t.substr(open + 1, close - open - 1);
    WCHAR system[MAX_PATH] = {0};
    if (GetSystemDirectoryW(system, MAX_PATH) == 0) return 0;
    result = t.substr(0, open) + system;
    if (token == u"ICM") result += u"\\Spool\\Drivers\\Color";
    else if (token == u"DRIVER") result += u"\\Spool\\Drivers\\x64\\3";
    else if (token != u"SYSTEM") return 0;
  }
  auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, (result.size() + 1) * sizeof(WCHAR)));
  if (!copy) return 0;
  lstrcpynW(copy, result.c_str(), static_cast<int>(result.size() + 1));
  *out = copy;
  return 1;
}

INT UI_RunFileChoice(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_FileActionData* d, INT save) {
  if (!ctx || !d) return -1;
  INT result = -1;
  // Only a stored choice or a closed dialog leaves the loop early; when the rounds run out, result
  // is still -1.
  for (INT round = 0; round < kMaxRounds; ++round) {
    // The work record, zero-filled for every showing.
    WCHAR initial[kPathChars] = {0}, file[kPathChars] = {0}, title[kTextChars] = {0}, ext[kTextChars] = {0};
    WCHAR filterName[kTextChars] = {0}, filterPattern[kTextChars] = {0};
    std::vector<WCHAR> filter;
    LPWSTR expanded = nullptr;
    const std::u16string folderText = TextOf(ctx, d->folderOption);
    // The stored folder is used only if it exists on disk. Otherwise the start comes from the
    // resource string or, when the record has none, from the database default, and its token is
    // expanded.
    if (IsFolder(folderText)) {
      lstrcpynW(initial, folderText.c_str(), kPathChars);
    } else {
      std::u16string start;
      if (d->initialFolder != UI_NONE) {
        if (LoadRes(d->initialFolder, initial, kPathChars)) start = initial;
      } else if (d->initialFolderOption && ctx->db) {
        void* value = nullptr;
        INT error = 0;
        if (ddd_GetItemDefaultValue(ctx->db, d->initialFolderOption, &value, &error) && value)
          start = Str(static_cast<LPCWSTR>(value));
      }
      // The buffer may hold the unexpanded resource string; clearing it keeps a text that fails to
      // expand from being used as a folder.
      initial[0] = 0;
      if (!start.empty() && UI_ExpandFolderTokens(start.c_str(), &expanded)) lstrcpynW(initial, expanded, kPathChars);
    }
    if (d->prefillOption) lstrcpynW(file, TextOf(ctx, d->prefillOption).c_str(), kPathChars);
    if (d->filterName != static_cast<DWORD>(UI_NONE) && LoadRes(static_cast<INT>(d->filterName), filterName, kTextChars) &&
        LoadRes(static_cast<INT>(d->filterPattern), filterPattern, kTextChars)) {
      // OPENFILENAMEW wants name and pattern each ended by a null, and one more null to close the
      // list. The vector must stay unchanged until the dialog returns, as lpstrFilter points into
      // it.
      for (LPCWSTR p = filterName; *p; ++p) filter.push_back(*p);
      filter.push_back(0);
      for (LPCWSTR p = filterPattern; *p; ++p) filter.push_back(*p);
      filter.push_back(0);
      filter.push_back(0);
    }
    const bool hasTitle = LoadRes(d->title, title, kTextChars);
    const bool hasExt = LoadRes(d->defaultExtension, ext, kTextChars);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = ctx->dialog;
    ofn.hInstance = res_GetModule();
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.data();
    ofn.nFilterIndex = d->filterIndex;
    ofn.lpstrFile = file;
    // A path too long for this buffer makes the dialog fail with an extended error, which ends in
    // -1 below.
    ofn.nMaxFile = kPathChars;
    ofn.lpstrInitialDir = initial[0] ? initial : nullptr;
    ofn.lpstrTitle = hasTitle ? title : nullptr;
    ofn.Flags = d->flags == -1 ? kDefaultFlags : static_cast<DWORD>(d->flags);
    ofn.lpstrDefExt = hasExt ? ext : nullptr;
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // The folder was already copied into initial, so the expanded text can go on every path out of
    // the round.
    if (expanded) GlobalFree(expanded);
    if (!chosen) {
      // The dialog returns 0 for a cancel and for an error alike; an extended error of 0 marks the
      // cancel.
      result = CommDlgExtendedError() == 0 ? 2 : -1;
      break;
    }
    const INT checked = CheckAndStore(ctx, d, file, ofn.nFileOffset, ofn.nFileExtension);
    if (checked == 0) {
      result = 1;
      break;
    }
  }
  ctx->aux = result;
  if (result == 1) {
    WORD ids[2];
    INT n = 0;
    if (d->folderOption) ids[n++] = d->folderOption;
    if (d->nameOption) ids[n++] = d->nameOption;
    UI_CtxAppendChanged(ctx, ids, n);
    // The list is detached from the context before it is handed on, so the context does not keep a
    // second pointer to it.
    WORD* list = ctx->changedIds;
    ctx->changedIds = nullptr;
    const UI_ControlEntry* first = nullptr;
    // n is reused as the control count here; the id count was already consumed above. The clicked
    // entry stands in when the dialog has no control table.
    UI_GetDialogControls(ctx->dialog, ctx->dialogIndex, &first, &n);
    UI_CtxSetChange(ctx, 1, list, first ? first : entry);
  }
  return result;
}
