#include "driver/graphics/gd_FormFile.h"

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Replay.h"
#include "driver/graphics/gd_Store.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/wininfo.h"

namespace {

constexpr size_t kMaxPath = 260;

bool separator(WCHAR c) { return c == u'\\' || c == u'/' || c == 0x00A5; }

// A component the file system takes as it is: not empty, not "." or "..",
// no reserved characters, and no trailing dot or space (which the system
// drops, so ".. " would step out).
bool plainComponent(std::u16string_view c) {
  if (c.empty() || c == u"." || c == u"..") return false;
  if (c.back() == u'.' || c.back() == u' ') return false;
  for (WCHAR ch : c)
    if (ch < 0x20 || std::u16string_view(u"<>:\"|?*").find(ch) != std::u16string_view::npos || separator(ch))
      return false;
  return true;
}

// A text setting, bounded by its field (the record need not hold a terminator).
std::u16string settingText(DrvPDEV* pdev, WORD id, bool* ok) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  *ok = false;
  if (dm_GetValue(id, &pdev->settings, pdev->deviceSettings, &type, &size, &slot) != DM_ST_OK || type != 6 ||
      slot == 0 || size < 0)
    return {};
  const auto* t = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(slot));
  std::u16string out;
  for (INT i = 0; i < size / 2 && t[i] != 0; ++i) out.push_back(t[i]);
  *ok = true;
  return out;
}

// The warning of a form file that cannot be made: OK prints without it (0),
// Cancel stops the job output (-1).
INT warn() {
  WCHAR text[256];
  if (res_LoadString(2, text, 256) <= 0) text[0] = 0;
  const int answer = MessageBoxW(nullptr, text, u"警告", MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
  return answer == IDCANCEL ? -1 : 0;
}

bool copyOut(const std::u16string& s, WCHAR out[260]) {
  if (s.size() >= kMaxPath) return false;
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return true;
}

// The file closed and, when whole, put in place of the old one: a crash or
// a failed write leaves the previous form as it was.
INT finishFile(DrvChannel* c, LPCWSTR finalPath, LPCWSTR tempPath, bool ok) {
  INT r = chn_Flush(c);
  if (c->file != INVALID_HANDLE_VALUE && !FlushFileBuffers(c->file)) r = -1;
  if (chn_EndCopy(c) != 0) r = -1;
  if (ok && r == 0 && MoveFileExW(tempPath, finalPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  DeleteFileW(tempPath);
  return -1;
}

}  // namespace

INT form_CheckedPath(LPCWSTR base, LPCWSTR folder, LPCWSTR name, WCHAR path[260], WCHAR folderOut[260]) {
  if (base == nullptr || name == nullptr || path == nullptr || folderOut == nullptr) return -1;
  std::u16string dir(base);
  if (dir.empty() || !separator(dir.back())) dir += u'\\';
  std::u16string_view f = folder != nullptr ? std::u16string_view(folder) : std::u16string_view();
  // Absolute, drive-relative and UNC folders lie outside the forms folder.
  if (!f.empty() && separator(f.front())) return -1;
  while (!f.empty() && separator(f.back())) f.remove_suffix(1);
  while (!f.empty()) {
    size_t end = 0;
    while (end < f.size() && !separator(f[end])) ++end;
    const std::u16string_view part = f.substr(0, end);
    if (!plainComponent(part)) return -1;
    dir.append(part);
    dir += u'\\';
    f.remove_prefix(end < f.size() ? end + 1 : end);
  }
  const std::u16string_view n(name);
  if (!plainComponent(n)) return -1;
  const std::u16string full = dir + std::u16string(n) + FORM_FILE_EXTENSION;
  // The temporary name beside it must fit too.
  if (full.size() + std::char_traits<char16_t>::length(FORM_TEMP_SUFFIX) >= kMaxPath) return -1;
  if (!copyOut(full, path)) return -1;
  return copyOut(dir, folderOut) ? 0 : -1;
}

BOOL form_MakeFolders(LPCWSTR folder) {
  const std::u16string f(folder != nullptr ? folder : u"");
  // From the first separator after the drive on.
  size_t at = f.size() > 2 && f[1] == u':' ? 3 : 0;
  for (; at <= f.size(); ++at) {
    if (at < f.size() && !separator(f[at])) continue;
    if (at == 0) continue;
    const std::u16string part = f.substr(0, at);
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
  }
  return TRUE;
}

INT job_SetFormFile(DrvPDEV* pdev, WCHAR finalPath[260], WCHAR tempPath[260]) {
  DrvChannel* c = pdev->channel;
  if (c == nullptr || c->mode != CHN_SPOOLER) return 0;
  bool haveFolder = false, haveName = false;
  const std::u16string folder = settingText(pdev, 1829, &haveFolder);
  const std::u16string name = settingText(pdev, 338, &haveName);
  WCHAR dir[kMaxPath];
  if (!haveFolder || !haveName ||
      form_CheckedPath(FORM_DATA_FOLDER, folder.c_str(), name.c_str(), finalPath, dir) != 0) {
    drv_Diagnostic("Form File Name Error");
    return warn();
  }
  if (!form_MakeFolders(dir)) return warn();
  const std::u16string temp = std::u16string(finalPath) + FORM_TEMP_SUFFIX;
  if (!copyOut(temp, tempPath)) return warn();
  c->messageId = 4;
  if (chn_StartCopy(c, tempPath) != 0) {
    // The copy could not be opened: the channel goes on to the printer alone.
    c->mode = CHN_SPOOLER;
    DeleteFileW(tempPath);
    drv_Diagnostic("Form File Open Error");
    return warn();
  }
  return 1;
}

INT job_ReplayAll(DrvPDEV* pdev) {
  if (job_StartWithHeader(pdev) != 0) return -1;
  // A registered form is one page: only the first stored page is written.
  INT r = jnl_ReplayStoredPage(pdev, static_cast<WORD>(pdev->sheet.firstStored), RPL_START, nullptr, RPL_NO_PAGE,
                               pdev->layout.colourMode, -1);
  r |= job_SendEnd(pdev);
  return r;
}

INT job_WriteForm(DrvPDEV* pdev) {
  DrvSheetState& s = pdev->sheet;
  INT r = store_ClosePage(pdev, static_cast<WORD>(s.firstStored + s.storedCount));
  WCHAR finalPath[kMaxPath] = {}, tempPath[kMaxPath] = {};
  // The application's escape may ask for the form printed but not kept.
  const INT file = pdev->layout.keepFile != 0 ? 0 : job_SetFormFile(pdev, finalPath, tempPath);
  if (file < 0) return -1;
  r |= job_ReplayAll(pdev);
  if (file == 1 && finishFile(pdev->channel, finalPath, tempPath, r == 0) != 0) {
    drv_Diagnostic("Form File Write Error");
    r = -1;
  }
  return r;
}
