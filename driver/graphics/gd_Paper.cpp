// The PDEV's two papers (document and output) in 1/18432 inch, tied to the
// database's paper records, and the printable area GDIINFO reports.
#include <cstring>
#include <utility>

#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/ddd_Reader.h"
#include "driver/graphics/gd_Pdev.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winstring.h"

namespace {

// Bits of dmFields, which setting 6 holds. The length and width mask covers two bits, so a test
// against it passes when either one is set; resolveDocPaper therefore also checks that both sizes
// are positive.
constexpr DWORD kDmOrientation = 0x1;
constexpr DWORD kDmPaperSize = 0x2;
constexpr DWORD kDmPaperLengthWidth = 0xC;
constexpr DWORD kDmFormName = 0x10000;

// Form n (1-based) of the spooler's list, or the form of that name; its
// flags and size and imageable area in tenths of a millimetre.
struct FormGeometry {
  DWORD flags = 0;
  DWORD index = 0;  // 1-based position in the spooler's list
  SHORT width = 0, height = 0, left = 0, top = 0, right = 0, bottom = 0;
};

// Rounds to the nearest tenth: 215949 thousandths give 215999 / 100 = 2159. The result must fit a
// SHORT, so 32767 tenths, about 3.27 m, is the limit.
SHORT tenthsOf(LONG thousandths) { return static_cast<SHORT>((thousandths + 50) / 100); }

// 1 found, 2 the spooler failed, 3 no such form, 10 a missing argument or
// no memory. By name when name is given, else form `index` (1-based).
INT formLookup(HANDLE printer, LPCWSTR name, DWORD index, FormGeometry* g) {
  if (printer == nullptr || (name == nullptr && index == 0) || g == nullptr) return 10;
  DWORD needed = 0, count = 0;
  EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return 2;
  auto* buf = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, needed));
  if (buf == nullptr) return 10;
  INT r = 3;
  if (!EnumFormsW(printer, 1, buf, needed, &needed, &count)) {
    r = 2;
  } else {
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buf);
    for (DWORD i = 0; i < count; ++i) {
      // With a name, forms without one are skipped and the comparison ignores case; without a
      // name, the position alone decides.
      if (name != nullptr ? forms[i].pName == nullptr || lstrcmpiW(forms[i].pName, name) != 0 : i + 1 != index)
        continue;
      g->flags = forms[i].Flags;
      g->index = i + 1;
      g->width = tenthsOf(forms[i].Size.cx);
      g->height = tenthsOf(forms[i].Size.cy);
      g->left = tenthsOf(forms[i].ImageableArea.left);
      g->top = tenthsOf(forms[i].ImageableArea.top);
      g->right = tenthsOf(forms[i].ImageableArea.right);
      g->bottom = tenthsOf(forms[i].ImageableArea.bottom);
      r = 1;
      break;
    }
  }
  GlobalFree(buf);
  return r;
}

INT formByName(HANDLE printer, LPCWSTR name, FormGeometry* g) {
  return name == nullptr ? 10 : formLookup(printer, name, 0, g);
}
INT formByIndex(HANDLE printer, DWORD index, FormGeometry* g) { return formLookup(printer, nullptr, index, g); }

// The 1-based index of the built-in form of that name, 0 when there is none.
DWORD builtinIndex(HANDLE printer, LPCWSTR name) {
  FormGeometry g;
  if (name == nullptr || name[0] == 0 || formByName(printer, name, &g) != 1) return 0;
  return (g.flags & FORM_BUILTIN) ? g.index : 0;
}

// A tenth of a millimetre is 100 microns: 2100 tenths are 210000 microns, or 152390 device units
// after truncation.
LONG tenthsToDevice(LONG tenths) { return units_MicronsToDevice(tenths * 100); }
// The added 50 makes up for the truncation on the way out: 152390 units come back as 209999
// microns, and (209999 + 50) / 100 is 2100 again rather than 2099.
LONG deviceToTenths(LONG device) { return (units_DeviceToMicrons(device) + 50) / 100; }

// The caller owns the record and releases it with ddd_FreeRecord. Null stands for a missing record
// and for a failed read alike; resolveOutputPaper reads directly where it must tell them apart.
DddRecord* paperById(DrvPDEV* pdev, WORD code) {
  DddRecord* r = nullptr;
  if (ddd_ReadRecordById(DDD_READ_FULL, &pdev->database->model, &pdev->database->base, ddd_fmt::kRecPaper, code, 0,
                         &r) != DDD_OK)
    return nullptr;
  return r;
}

// Pairs 0 and 1 are the smallest and largest size the record covers. When they are equal the paper
// has one fixed size, and pair 0 is that size.
bool isRange(const DddRecord* r) {
  return r->u.paper.pairs[0].width != r->u.paper.pairs[1].width || r->u.paper.pairs[0].length != r->u.paper.pairs[1].length;
}

// The n-th paper record (1-based) whose test passes.
template <typename Test>
DddRecord* findPaper(DrvPDEV* pdev, Test test) {
  // Records that cannot be read are passed over, and those that fail the test are freed at once.
  // The match is handed to the caller, who must free it or store it in a paper.
  DddImage* model = &pdev->database->model;
  const WORD count = ddd_GetRecordCount(model, ddd_fmt::kRecPaper);
  for (WORD n = 1; n <= count; ++n) {
    DddRecord* r = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, model, &pdev->database->base, ddd_fmt::kRecPaper, n, &r) != DDD_OK) continue;
    if (test(r)) return r;
    ddd_FreeRecord(&r, -1);
  }
  return nullptr;
}

// Takes ownership of r through p->record, so the caller must not free it afterwards. Pair 2 holds
// the left and top margins, pair 3 the right and bottom ones. The paper's right and bottom are
// positions measured from the left and top edges, not margin widths.
void fromRecord(DddRecord* r, PdevPaperInfo* p, bool noMargins) {
  LPCWSTR name = ddd_GetRecordName(r);
  // The count of 32 includes the terminator, so at most 31 characters of the name are kept.
  lstrcpynW(p->formName, name ? name : u"", 32);
  const DddDimPair size = r->u.paper.pairs[0];
  const DddDimPair m1 = noMargins ? DddDimPair{0, 0} : r->u.paper.pairs[2];
  const DddDimPair m2 = noMargins ? DddDimPair{0, 0} : r->u.paper.pairs[3];
  p->width = tenthsToDevice(size.width);
  p->height = tenthsToDevice(size.length);
  p->left = tenthsToDevice(m1.width);
  p->top = tenthsToDevice(m1.length);
  p->right = p->width - tenthsToDevice(m2.width);
  p->bottom = p->height - tenthsToDevice(m2.length);
  p->derived = 0;
  p->record = r;
}

// The record's margins on another size (a spooler form's).
void marginsOnSize(DddRecord* r, LONG w, LONG h, PdevPaperInfo* p, bool noMargins) {
  fromRecord(r, p, noMargins);
  const DddDimPair m2 = noMargins ? DddDimPair{0, 0} : r->u.paper.pairs[3];
  p->width = tenthsToDevice(w);
  p->height = tenthsToDevice(h);
  p->right = p->width - tenthsToDevice(m2.width);
  p->bottom = p->height - tenthsToDevice(m2.length);
}

// A paper of the given size with the custom record's margins.
bool fromSize(DrvPDEV* pdev, LONG w, LONG h, PdevPaperInfo* p, bool noMargins) {
  DddRecord* custom = paperById(pdev, 262);
  LONG ml = 0, mt = 0, mr = 0, mb = 0;
  if (custom != nullptr && !noMargins) {
    ml = custom->u.paper.pairs[2].width;
    mt = custom->u.paper.pairs[2].length;
    mr = custom->u.paper.pairs[3].width;
    mb = custom->u.paper.pairs[3].length;
  }
  if (custom != nullptr) ddd_FreeRecord(&custom, -1);
  // The device's printable area comes in steps of the database's alignment
  // (key 10): the right and bottom margins take up the rest.
  const LONG step = static_cast<LONG>(ddd_GetKeyValue(&pdev->database->model, 10, 2, 0));
  if (step > 1 && !noMargins) {
    // With a step of 8, a width of 2100 leaves 2100 % 8 = 4, so the right margin grows by 4
    // tenths.
    mr += w % step;
    mb += h % step;
  }
  p->formName[0] = 0;
  p->width = tenthsToDevice(w);
  p->height = tenthsToDevice(h);
  p->left = tenthsToDevice(ml);
  p->top = tenthsToDevice(mt);
  p->right = p->width - tenthsToDevice(mr);
  p->bottom = p->height - tenthsToDevice(mb);
  p->derived = 1;
  p->record = nullptr;
  return p->width > 0 && p->height > 0;
}

// Tries the code in item 8, or 9 when the item cannot be read, then the first fixed-size record.
// It fails when neither gives a record. A record found by its code is taken even if it covers a
// range, with its smallest size.
bool defaultPaper(DrvPDEV* pdev, PdevPaperInfo* p, bool noMargins) {
  ULONG_PTR value = 0;
  WORD type = 0;
  INT error = 0;
  WORD code = 9;
  if (ddd_GetItemValue(pdev->database, 8, &value, &type, &error)) code = static_cast<WORD>(value);
  DddRecord* r = paperById(pdev, code);
  if (r == nullptr) r = findPaper(pdev, [](DddRecord* x) { return !isRange(x); });
  if (r == nullptr) return false;
  fromRecord(r, p, noMargins);
  return true;
}

// The sources are tried in a fixed order: form name, explicit length and width, paper code, then
// the database's default. A source whose bit is clear, or whose value is unusable, passes on to
// the next.
bool resolveDocPaper(DrvPDEV* pdev, PdevPaperInfo* p) {
  const DWORD fields = static_cast<DWORD>(pdev_GetSettingLong(pdev, 6));
  const bool noMargins = pdev_GetSettingLong(pdev, 383) == 1;
  if (fields & kDmFormName) {
    // The name field may fill all its characters without a terminator; the extra zeroed element
    // ends the string in that case.
    WCHAR form[33] = {};
    std::memcpy(form, pdev->settings.pub.dmFormName, sizeof pdev->settings.pub.dmFormName);
    FormGeometry g;
    const INT found = form[0] != 0 ? formByName(pdev->printer, form, &g) : 3;
    if (found == 1) {
      // The database's record of the form: by its built-in number, else by name.
      DddRecord* r = (g.flags & FORM_BUILTIN) ? paperById(pdev, static_cast<WORD>(g.index)) : nullptr;
      if (r == nullptr) {
        r = findPaper(pdev, [&](DddRecord* x) {
          LPCWSTR n = ddd_GetRecordName(x);
          return n != nullptr && lstrcmpiW(n, form) == 0;
        });
      }
      // A range record has no single size to go with the form, so the form's size is used with the
      // custom record's margins. fromSize clears the name and sets derived, hence both are put
      // back afterwards.
      if (r == nullptr || isRange(r)) {
        if (r != nullptr) ddd_FreeRecord(&r, -1);
        const bool ok = fromSize(pdev, g.width, g.height, p, noMargins);
        lstrcpynW(p->formName, form, 32);
        p->derived = 0;
        return ok;
      }
      // The spooler's size wins over the record's; the record supplies the margins.
      marginsOnSize(r, g.width, g.height, p, noMargins);
      lstrcpynW(p->formName, form, 32);
      return true;
    }
    if (found != 3) return false;  // a form the spooler does not know is no failure; others are
  }
  if (fields & kDmPaperLengthWidth) {
    // Setting 10 is the width and 9 the length, in tenths of a millimetre. If either is not
    // positive, the paper code is tried next.
    const LONG w = pdev_GetSettingLong(pdev, 10), h = pdev_GetSettingLong(pdev, 9);
    if (w > 0 && h > 0) {
      DddRecord* r = findPaper(pdev, [&](DddRecord* x) {
        return !isRange(x) && ddd_SizesMatch(x->u.paper.pairs[0].width, x->u.paper.pairs[0].length, w, h);
      });
      if (r != nullptr) {
        fromRecord(r, p, noMargins);
        return true;
      }
      return fromSize(pdev, w, h, p, noMargins);
    }
  }
  if (fields & kDmPaperSize) {
    const LONG code = pdev_GetSettingLong(pdev, 8);
    DddRecord* r = paperById(pdev, static_cast<WORD>(code));
    if (r != nullptr && !isRange(r)) {
      fromRecord(r, p, noMargins);
      return true;
    }
    if (r != nullptr) ddd_FreeRecord(&r, -1);
    // A paper the database has no fixed record of: the spooler's form of
    // that number gives its size.
    FormGeometry g;
    if (code > 0 && formByIndex(pdev->printer, static_cast<DWORD>(code), &g) == 1)
      return fromSize(pdev, g.width, g.height, p, noMargins);
  }
  return defaultPaper(pdev, p, noMargins);
}

}  // namespace

// The fraction is cut off: 152390 units at 600 dpi are 4960.6 dots, returned as 4960.
LONG units_ToDots(LONG value, LONG dpi) {
  return static_cast<LONG>(static_cast<float>(value) * static_cast<float>(dpi) / 18432.0f);
}
// The product is formed in float because it can pass the range of a LONG: 210000 * 18432 is about
// 3.87 billion.
LONG units_MicronsToDevice(LONG microns) {
  return static_cast<LONG>(static_cast<float>(microns) * 18432.0f / 25400.0f);
}
LONG units_DeviceToMicrons(LONG device) {
  return static_cast<LONG>(static_cast<float>(device) * 25400.0f / 18432.0f);
}

void pdev_FreePaper(PdevPaperInfo* paper) {
  if (paper->record != nullptr) ddd_FreeRecord(&paper->record, -1);
  paper->record = nullptr;
}

// Each paper owns its record, so the record is read again by id; sharing the pointer would free it
// twice. The two papers must be different objects, since the target's record is released before
// the source is copied. If the read fails, the copy has no record.
void pdev_CopyPaper(DrvPDEV* pdev, const PdevPaperInfo& from, PdevPaperInfo* to) {
  pdev_FreePaper(to);
  *to = from;
  to->record = from.record != nullptr ? paperById(pdev, from.record->id) : nullptr;
}

namespace {

// Takes tenths of a millimetre, with both ends included. A fixed-size record accepts its exact
// size alone.
bool sizeInRange(const DddRecord* r, LONG w, LONG h) {
  const DddPaperBody& b = r->u.paper;
  return w >= b.pairs[0].width && w <= b.pairs[1].width && h >= b.pairs[0].length && h <= b.pairs[1].length;
}

// The output paper as the document paper with another record.
void docWithRecord(const PdevPaperInfo& doc, DddRecord* r, PdevPaperInfo* out) {
  *out = doc;
  out->record = r;
  out->derived = 0;
}

// The default paper's record on the output paper, its rectangle that of
// the document paper (it fits on the default paper).
bool defaultRecordOnly(DrvPDEV* pdev, const PdevPaperInfo& doc, PdevPaperInfo* out, bool noMargins) {
  PdevPaperInfo d{};
  if (!defaultPaper(pdev, &d, noMargins)) return false;
  // A document larger in either direction gets the whole default paper instead. On both ways out
  // the record of d moves to out, so d is not freed.
  if (doc.width > d.width || doc.height > d.height) {
    *out = d;
    return true;
  }
  docWithRecord(doc, d.record, out);
  out->derived = 1;
  return true;
}

bool resolveOutputPaper(DrvPDEV* pdev, const PdevPaperInfo& doc, PdevPaperInfo* out) {
  const bool noMargins = pdev_GetSettingLong(pdev, 383) == 1;
  // 1. The paper DDMID 262 names, on the spooler's form of it.
  const LONG outCode = pdev_GetSettingLong(pdev, 262);
  // The upper bound protects the cast to WORD below, where 65537 would turn into 1 and name a
  // different paper.
  if (outCode != 267 && outCode > 0 && outCode <= 0xFFFF) {
    DddRecord* r = nullptr;
    const WORD st = ddd_ReadRecordById(DDD_READ_FULL, &pdev->database->model, &pdev->database->base,
                                       ddd_fmt::kRecPaper, static_cast<WORD>(outCode), 0, &r);
    // A missing record lets the search go on with step 2, while any other read error ends it.
    if (st != DDD_OK && st != DDD_NOT_FOUND) return false;
    if (st == DDD_OK) {
      FormGeometry g;
      // The number counts as a match just for a built-in form; otherwise the form is looked up by
      // the record's name, and there the flag does not matter.
      bool form = formByIndex(pdev->printer, static_cast<DWORD>(outCode), &g) == 1 && (g.flags & FORM_BUILTIN);
      if (!form) form = formByName(pdev->printer, ddd_GetRecordName(r), &g) == 1;
      if (form) {
        marginsOnSize(r, g.width, g.height, out, noMargins);
        return true;
      }
      if (!isRange(r)) {
        fromRecord(r, out, noMargins);
        return true;
      }
      ddd_FreeRecord(&r, -1);
    }
  }
  // 2. The document paper's own record: by its built-in form, else its name.
  DddRecord* r = nullptr;
  if (const DWORD index = builtinIndex(pdev->printer, doc.formName)) r = paperById(pdev, static_cast<WORD>(index));
  if (r == nullptr && doc.formName[0] != 0)
    r = findPaper(pdev, [&](DddRecord* x) {
      LPCWSTR n = ddd_GetRecordName(x);
      return n != nullptr && lstrcmpiW(n, doc.formName) == 0;
    });
  if (r != nullptr) {
    if (r->id == 0xFFFF) {
      ddd_FreeRecord(&r, -1);
      return defaultRecordOnly(pdev, doc, out, noMargins);
    }
    // The document's size is turned back into tenths, the unit of the records, before the range is
    // tested.
    if (!isRange(r) || sizeInRange(r, deviceToTenths(doc.width), deviceToTenths(doc.height))) {
      docWithRecord(doc, r, out);
      return true;
    }
    ddd_FreeRecord(&r, -1);
  }
  // 3. A user size on the custom record, else the database's default paper.
  if (pdev_GetSettingLong(pdev, 8) == 256) {
    if (DddRecord* custom = paperById(pdev, 262)) {
      docWithRecord(doc, custom, out);
      return true;
    }
  }
  if (!defaultPaper(pdev, out, noMargins)) return false;
  out->derived = 1;
  return true;
}

}  // namespace

// The document paper comes first because the output paper is chosen from it. The turn to landscape
// comes last: resolveOutputPaper compares the unturned size with the records, and the output paper
// is left unturned.
BOOL pdev_SetupPaper(DrvPDEV* pdev) {
  PdevPaperInfo& doc = pdev->documentPaper;
  if (!resolveDocPaper(pdev, &doc)) return FALSE;
  PdevPaperInfo& out = pdev->outputPaper;
  pdev_FreePaper(&out);
  if (!resolveOutputPaper(pdev, doc, &out)) return FALSE;
  const DWORD fields = static_cast<DWORD>(pdev_GetSettingLong(pdev, 6));
  if ((fields & kDmOrientation) && pdev_GetSettingLong(pdev, 7) == 2) {
    // The copy is needed because the fields are overwritten while still being read. A 100 by 200
    // paper with left 5, top 10, right 90, bottom 180 becomes 200 by 100 with left 10, top 10,
    // right 180, bottom 95.
    const PdevPaperInfo o = doc;
    doc.left = o.top;
    doc.top = o.width - o.right;
    doc.right = o.bottom;
    doc.bottom = o.width - o.left;
    doc.width = o.height;
    doc.height = o.width;
    doc.landscape = 1;
  }
  return TRUE;
}

// Fills out with paper width and height, printable width and height, and the origin's x and y, in
// tenths of a millimetre. The values are written even when the result is FALSE because no
// printable area remains.
BOOL pdev_PrintableArea(DrvPDEV* pdev, const SHORT* trailer, LONG out[6]) {
  const PdevPaperInfo& doc = pdev->documentPaper;
  LONG pw, ph, prw, prh, ox, oy;
  if (doc.record != nullptr) {
    const DddPaperBody& b = doc.record->u.paper;
    pw = b.pairs[0].width;
    ph = b.pairs[0].length;
    const LONG l = b.pairs[2].width, t = b.pairs[2].length, r = b.pairs[3].width, bt = b.pairs[3].length;
    // An upper limit of zero or less means no limit. The lower limit is applied last and so wins
    // if the two conflict.
    auto clamp = [](LONG v, LONG hi, LONG lo) {
      if (hi > 0 && v > hi) v = hi;
      if (v < lo) v = lo;
      return v;
    };
    prw = clamp(pw - l - r, b.pairs[4].width, b.pairs[5].width);
    prh = clamp(ph - t - bt, b.pairs[4].length, b.pairs[5].length);
    ox = l;
    oy = t;
    if (doc.landscape) {
      // The record describes the unturned paper, so its sizes are swapped here; the branch without
      // a record reads a rectangle that pdev_SetupPaper has already turned.
      std::swap(pw, ph);
      std::swap(prw, prh);
      ox = t;
      oy = l;
    }
  } else {
    pw = deviceToTenths(doc.width);
    ph = deviceToTenths(doc.height);
    prw = deviceToTenths(doc.right - doc.left);
    prh = deviceToTenths(doc.bottom - doc.top);
    // The space around the printable area is split evenly between both sides: margins of 40 and 60
    // tenths give an origin of 50.
    ox = (pw - prw) / 2;
    oy = (ph - prh) / 2;
  }
  if (pdev_GetSettingLong(pdev, 383) == 1) {
    prw = pw;
    prh = ph;
    ox = oy = 0;
  } else if (trailer != nullptr && pdev_GetSettingLong(pdev, 387) == 1 && trailer[0] == pdev_GetSetting(pdev, 8)) {
    // The trailer applies to the paper code in its first element, and its margins follow in the
    // order left, right, top, bottom. They replace the area worked out above.
    const LONG l = trailer[1], r = trailer[2], t = trailer[3], b = trailer[4];
    if (pdev_GetSettingLong(pdev, 7) == 1) {
      ox = l, oy = t, prw = pw - r - l, prh = ph - b - t;
    } else {
      ox = b, oy = l, prw = pw - t - b, prh = ph - r - l;
    }
  }
  out[0] = pw, out[1] = ph, out[2] = prw, out[3] = prh, out[4] = ox, out[5] = oy;
  return prw > 0 && prh > 0;
}

// The new paper is complete before the old one is freed, so a failure leaves the output paper as
// it was. The orientation mark is carried over, and the margins are kept whatever setting 383
// says.
BOOL pdev_OutputPaperFromDefault(DrvPDEV* pdev) {
  PdevPaperInfo fresh{};
  if (!defaultPaper(pdev, &fresh, false)) return FALSE;
  fresh.landscape = pdev->outputPaper.landscape;
  pdev_FreePaper(&pdev->outputPaper);
  pdev->outputPaper = fresh;
  return TRUE;
}
