// Forms: the built-in table and the user forms kept in the registry.
#include <cstring>
#include <vector>

#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "spooler/spooler_data_internal.h"

namespace {

// Serves the spooler's form calls by merging a fixed table of paper sizes with user forms stored
// as binary registry values. Queries build the merged list afresh, pick from it by name where one
// is given, and hand the packed records to DeliverRecords for the caller's buffer. Changes look
// the name up in the same list first, check the caller's record, then write or delete one registry
// value. No list is cached between calls, so a change shows in the next call. The printer handle
// must be valid but does not narrow the result.
constexpr char16_t kFormsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms";

// Sizes are inches times 25400 or millimetres times 1000: Letter's 8.5 in gives 215900 and A4's
// 210 mm gives 210000.
struct BuiltinForm {
  const char16_t* name;
  LONG cx;  // 0.001 mm
  LONG cy;
};

// Position n-1 holds the form of paper code n; the sheet is all imageable.
constexpr BuiltinForm kBuiltin[] = {
    {u"Letter", 215900, 279400},              // 1: 8.5 x 11 in
    {u"Letter Small", 215900, 279400},        // 2
    {u"Tabloid", 279400, 431800},             // 3: 11 x 17 in
    {u"Ledger", 431800, 279400},              // 4: 17 x 11 in
    {u"Legal", 215900, 355600},               // 5: 8.5 x 14 in
    {u"Statement", 139700, 215900},           // 6: 5.5 x 8.5 in
    {u"Executive", 184150, 266700},           // 7: 7.25 x 10.5 in
    {u"A3", 297000, 420000},                  // 8
    {u"A4", 210000, 297000},                  // 9
    {u"A4 Small", 210000, 297000},            // 10
    {u"A5", 148000, 210000},                  // 11
    {u"B4 (JIS)", 257000, 364000},            // 12
    {u"B5 (JIS)", 182000, 257000},            // 13
    {u"Folio", 215900, 330200},               // 14: 8.5 x 13 in
    {u"Quarto", 215000, 275000},              // 15
    {u"10x14", 254000, 355600},               // 16
    {u"11x17", 279400, 431800},               // 17
    {u"Note", 215900, 279400},                // 18
    {u"Envelope #9", 98425, 225425},          // 19: 3 7/8 x 8 7/8 in
    {u"Envelope #10", 104775, 241300},        // 20: 4 1/8 x 9 1/2 in
    {u"Envelope #11", 114300, 263525},        // 21: 4 1/2 x 10 3/8 in
    {u"Envelope #12", 120650, 279400},        // 22: 4 3/4 x 11 in
    {u"Envelope #14", 127000, 292100},        // 23: 5 x 11 1/2 in
    {u"C size sheet", 431800, 558800},        // 24: 17 x 22 in
    {u"D size sheet", 558800, 863600},        // 25: 22 x 34 in
    {u"E size sheet", 863600, 1117600},       // 26: 34 x 44 in
    {u"Envelope DL", 110000, 220000},         // 27
    {u"Envelope C5", 162000, 229000},         // 28
    {u"Envelope C3", 324000, 458000},         // 29
    {u"Envelope C4", 229000, 324000},         // 30
    {u"Envelope C6", 114000, 162000},         // 31
    {u"Envelope C65", 114000, 229000},        // 32
    {u"Envelope B4", 250000, 353000},         // 33
    {u"Envelope B5", 176000, 250000},         // 34
    {u"Envelope B6", 176000, 125000},         // 35
    {u"Envelope", 110000, 230000},            // 36: Italian envelope
    {u"Envelope Monarch", 98425, 190500},     // 37: 3 7/8 x 7 1/2 in
    {u"6 3/4 Envelope", 92075, 165100},       // 38: 3 5/8 x 6 1/2 in
    {u"US Std Fanfold", 377825, 279400},      // 39: 14 7/8 x 11 in
    {u"German Std Fanfold", 215900, 304800},  // 40: 8.5 x 12 in
    {u"German Legal Fanfold", 215900, 330200},// 41: 8.5 x 13 in
    {u"B4 (ISO)", 250000, 353000},            // 42
    {u"Japanese Postcard", 100000, 148000},   // 43
    {u"9x11", 228600, 279400},                // 44
    {u"10x11", 254000, 279400},               // 45
    {u"15x11", 381000, 279400},               // 46
    {u"Envelope Invite", 220000, 220000},     // 47
};

// Stored user form (REG_BINARY value named by the form).
struct StoredForm {
  LONG cx, cy;                      // 0.001 mm
  LONG left, top, right, bottom;    // imageable area
  DWORD flags;                      // FORM_USER or FORM_PRINTER
};
// The struct is the stored format: six 4-byte LONGs and one DWORD make 28 bytes. userForms skips
// values of another size, so a changed layout would hide the forms already in the registry.
static_assert(sizeof(StoredForm) == 28);

struct Form {
  std::u16string name;
  StoredForm data;
};

BOOL fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Reads the stored forms in registry enumeration order. When the key cannot be opened, for
// instance before the first AddFormW has created it, the list is empty and no error is reported.
std::vector<Form> userForms() {
  std::vector<Form> out;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFormsKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // chars and n are set anew on each pass because RegEnumValueW overwrites them with the lengths
    // it found. 256 characters hold the 255 that checkForm allows plus the NUL.
    DWORD chars = 256, type = 0;
    StoredForm f{};
    DWORD n = sizeof f;
    LONG e = RegEnumValueW(k, i, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(&f), &n);
    // Only the end of the list stops the loop. Another error, such as ERROR_MORE_DATA for a value
    // larger than 28 bytes, skips that value and goes on with the next index.
    if (e == ERROR_NO_MORE_ITEMS) break;
    if (e == ERROR_SUCCESS && type == REG_BINARY && n == sizeof f) out.push_back({std::u16string(name, chars), f});
  }
  RegCloseKey(k);
  return out;
}

// Built-in forms come first, in paper-code order, then the user forms. The FORM_BUILTIN flag set
// here is what SetFormW and DeleteFormW test to refuse a change.
std::vector<Form> allForms() {
  std::vector<Form> out;
  for (const BuiltinForm& b : kBuiltin) out.push_back({b.name, {b.cx, b.cy, 0, 0, b.cx, b.cy, FORM_BUILTIN}});
  for (Form& f : userForms()) out.push_back(std::move(f));
  return out;
}

// The result points into `forms`, so the vector must outlive its use. Callers that read the form
// keep the vector in a local; AddFormW can pass a temporary because it tests only for null.
const Form* findForm(const std::vector<Form>& forms, std::u16string_view name) {
  for (const Form& f : forms)
    if (tavo::EqualsNoCase(f.name, name)) return &f;
  return nullptr;
}

tavo::spool::RecordPacker pack(const Form& f) {
  tavo::spool::RecordPacker r(sizeof(FORM_INFO_1W));
  r.Put<DWORD>(offsetof(FORM_INFO_1W, Flags), f.data.flags);
  r.Text(offsetof(FORM_INFO_1W, pName), f.name);
  r.Put<SIZEL>(offsetof(FORM_INFO_1W, Size), SIZEL{f.data.cx, f.data.cy});
  r.Put<RECTL>(offsetof(FORM_INFO_1W, ImageableArea), RECTL{f.data.left, f.data.top, f.data.right, f.data.bottom});
  return r;
}

// A server handle passes too: its record exists although its printer is null. The lock covers just
// the lookup, as forms do not belong to a printer.
bool validHandle(HANDLE printer) {
  std::lock_guard g(tavo::spool::SpoolerMutex());
  return tavo::spool::LookupPrinterHandle(printer) != nullptr;
}

// Checks a caller's form; the stored record on success.
DWORD checkForm(const FORM_INFO_1W* in, StoredForm* out) {
  if (!in || !in->pName || !*in->pName) return ERROR_INVALID_PARAMETER;
  // The name becomes a registry value name and must fit the 256-character buffer of userForms, NUL
  // included.
  if (std::char_traits<char16_t>::length(in->pName) > 255) return ERROR_INVALID_FORM_NAME;
  const RECTL& a = in->ImageableArea;
  // The sheet must have a positive size and the imageable area must lie within it. For a 210000 x
  // 297000 sheet a right edge of 210000 passes and 210001 fails; an area of zero width or height
  // is accepted.
  if (in->Size.cx <= 0 || in->Size.cy <= 0 || a.left < 0 || a.top < 0 || a.left > a.right || a.top > a.bottom ||
      a.right > in->Size.cx || a.bottom > in->Size.cy)
    return ERROR_INVALID_FORM_SIZE;
  *out = {in->Size.cx, in->Size.cy, a.left, a.top, a.right, a.bottom, in->Flags & FORM_PRINTER};
  // Of the caller's flags only FORM_PRINTER was kept, so passing FORM_BUILTIN cannot store a form
  // that later refuses to be changed or deleted.
  return ERROR_SUCCESS;
}

// Writes the form's registry value, or deletes it when `f` is null. A registry error becomes the
// last error.
BOOL store(std::u16string_view name, const StoredForm* f) {
  HKEY k;
  LONG e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFormsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (e != ERROR_SUCCESS) return fail(static_cast<DWORD>(e));
  // A string_view need not end in a NUL, which the registry calls require, hence the copy.
  std::u16string n(name);
  e = f ? RegSetValueExW(k, n.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(f), sizeof *f)
        : RegDeleteValueW(k, n.c_str());
  RegCloseKey(k);
  return e == ERROR_SUCCESS ? TRUE : fail(static_cast<DWORD>(e));
}

}  // namespace

extern "C" {

// A failed call after the argument checks leaves *count at 0, since the real number is stored only
// once DeliverRecords has succeeded.
BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD count) {
  if (!needed || !count) return fail(ERROR_INVALID_PARAMETER);
  if (!validHandle(printer)) return fail(ERROR_INVALID_HANDLE);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  std::vector<tavo::spool::RecordPacker> records;
  for (const Form& f : allForms()) records.push_back(pack(f));
  *count = 0;
  if (!tavo::spool::DeliverRecords(records, sizeof(FORM_INFO_1W), buffer, size, needed)) return FALSE;
  *count = static_cast<DWORD>(records.size());
  return TRUE;
}

BOOL GetFormW(HANDLE printer, LPCWSTR formName, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (!needed || !formName) return fail(ERROR_INVALID_PARAMETER);
  if (!validHandle(printer)) return fail(ERROR_INVALID_HANDLE);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  auto forms = allForms();
  const Form* f = findForm(forms, formName);
  if (!f) return fail(ERROR_INVALID_FORM_NAME);
  return tavo::spool::DeliverRecords({pack(*f)}, sizeof(FORM_INFO_1W), buffer, size, needed);
}

// Adds a form under a new name. checkForm runs before the lookup because it is what proves `in`
// and its name non-null.
BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form) {
  if (!validHandle(printer)) return fail(ERROR_INVALID_HANDLE);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  const auto* in = reinterpret_cast<const FORM_INFO_1W*>(form);
  StoredForm f;
  if (DWORD e = checkForm(in, &f)) return fail(e);
  // The comparison ignores case and covers built-in names, so adding "a4" fails just as "A4" does.
  if (findForm(allForms(), in->pName)) return fail(ERROR_FILE_EXISTS);
  return store(in->pName, &f);
}

// Replaces the size, area and flags of a user form. checkForm also demands a name inside the
// record, but that name is not used to rename the form.
BOOL SetFormW(HANDLE printer, LPCWSTR formName, DWORD level, LPBYTE form) {
  if (!validHandle(printer)) return fail(ERROR_INVALID_HANDLE);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  if (!formName) return fail(ERROR_INVALID_PARAMETER);
  auto forms = allForms();
  const Form* existing = findForm(forms, formName);
  if (!existing) return fail(ERROR_INVALID_FORM_NAME);
  if (existing->data.flags & FORM_BUILTIN) return fail(ERROR_ACCESS_DENIED);
  StoredForm f;
  if (DWORD e = checkForm(reinterpret_cast<const FORM_INFO_1W*>(form), &f)) return fail(e);
  return store(existing->name, &f);  // the name stays as it was added
}

// Deletes a user form by name in any case. The stored spelling, not the caller's, is passed on to
// the registry.
BOOL DeleteFormW(HANDLE printer, LPCWSTR formName) {
  if (!validHandle(printer)) return fail(ERROR_INVALID_HANDLE);
  if (!formName) return fail(ERROR_INVALID_PARAMETER);
  auto forms = allForms();
  const Form* existing = findForm(forms, formName);
  if (!existing) return fail(ERROR_INVALID_FORM_NAME);
  if (existing->data.flags & FORM_BUILTIN) return fail(ERROR_ACCESS_DENIED);
  return store(existing->name, nullptr);
}

}  // extern "C"
