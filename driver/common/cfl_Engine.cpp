/*
 * Decides whether an option's current or proposed value is allowed beside the other settings, and
 * writes the values a rule demands. cfl_CheckItemValue packs the request into a Check, asks the
 * built-in rules, then walks the rule positions listed in the option's database record; each
 * rule's head, joined conditions and paper group must agree before its position and kind enter the
 * cfl_Result. cfl_EvaluateOptionRules runs the same walk directly and in mode 2 applies the rules'
 * values instead. Id lists start in an inline array and move to the heap when full; the count
 * alone tells which, so count and pointer must change together.
 */
#include "driver/common/cfl_Engine.h"

#include <cstring>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/common/stamp_Stamps.h"
#include "platform/winmem.h"

namespace {

// ---- Lists ------------------------------------------------------------------------------

struct IdList {
  // Changed options, each id once. The destructor and Clear both release a heap block and return
  // to the inline array, so a cleared list can be filled again.
  WORD inlineIds[CFL_CHANGED_INLINE] = {};
  WORD* ids = inlineIds;
  WORD count = 0;
  IdList() = default;
  // Copying is barred because ids may point into this object's own inline array or at a heap block
  // that the destructor frees.
  IdList(const IdList&) = delete;
  IdList& operator=(const IdList&) = delete;
  ~IdList() { cfl_FreeList(CFL_CHANGED_INLINE, &ids, &count, inlineIds); }
  WORD Add(WORD id) { return cfl_AddIdToList(id, CFL_CHANGED_INLINE, &ids, &count); }
  void Clear() { cfl_FreeList(CFL_CHANGED_INLINE, &ids, &count, inlineIds); }
};

// Sets the pointers only. The counts must already be zero and heap blocks released, since an old
// block's address is overwritten here.
void ResetLists(cfl_Result* r) {
  r->rules1 = r->rules1Inline;
  r->rules2 = r->rules2Inline;
  r->deps = r->depInline;
}

void FreeLists(cfl_Result* r) {
  cfl_FreeList(CFL_RULE_INLINE, &r->rules1, &r->rules1Count, r->rules1Inline);
  cfl_FreeList(CFL_RULE_INLINE, &r->rules2, &r->rules2Count, r->rules2Inline);
  cfl_FreeList(CFL_DEP_INLINE, &r->deps, &r->depCount, r->depInline);
}

// Copies through cfl_AddIdToList, so the new list gets the block size that the growth rule expects
// for its count. *ids is overwritten without being freed. On failure the part copied so far stays
// in the list, and the caller has to release it.
bool CopyList(WORD inlineCap, const WORD* src, WORD count, WORD* inlineArray, WORD** ids, WORD* n) {
  *ids = inlineArray;
  *n = 0;
  for (WORD i = 0; i < count; ++i)
    if (cfl_AddIdToList(src[i], inlineCap, ids, n) != CFL_OK) return false;
  return true;
}

// ---- Kinds --------------------------------------------------------------------------------

INT Priority(WORD kind) {
  // Rank of each kind, indexed by its number; the larger rank wins in cfl_MergeKind. The order
  // does not follow the numbers: kind 6 ranks highest with 900, then kind 1 with 800, and kind 0
  // lowest with 100. Numbers from 16 up have no rank and give -1.
  static const WORD kPriority[16] = {100, 800, 500, 300, 200, 400, 900, 700, 600, 270, 550, 540, 555, 545, 580, 590};
  return kind < 16 ? kPriority[kind] : -1;
}

// ---- Values ----------------------------------------------------------------------------------

struct Value {
  WORD type = 0;
  DmValueSlot slot = 0;  // numbers in their width; texts: the text address
  // A text's slot holds the address of its characters, so the result is then a pointer to a text
  // pointer, the form cfl_CompareValues takes for type 6.
  const void* ptr() const { return type == DM_TYPE_TEXT ? static_cast<const void*>(&slot) : &slot; }
};

// 0 read, 1 no such identifier, other: failure.
WORD ReadSetting(const cfl_Context* ctx, DDMID id, Value* out) {
  INT size = 0;
  WORD st = dm_GetValue(id, ctx->dm, ctx->pd, &out->type, &size, &out->slot);
  return st;
}

LONG AsLong(WORD type, const void* v) { return dm_ValueToInt(type, v); }

// The bound comes before the cast: without it 0x10005 would be cut to 5 and be judged as another
// paper.
bool IsUserPaper(DWORD code) { return code <= 0xFFFF && item_IsCustomPaperCode(WORD(code)); }

// ---- One check ------------------------------------------------------------------------------

struct Check {
  // Chooses which rules are left out by their flags, see ModeSkips. Modes 1 and 3 also disregard
  // condition groups that involve a dimmed option.
  WORD mode;
  HANDLE printer;
  // Holds pointers to the caller's settings, not copies, so values written by one rule in the
  // apply form are seen by the rules after it.
  cfl_Context ctx;
  DDMID option;
  WORD valueType;
  // Null asks about the option as it is set now; otherwise this value stands in for the stored
  // one.
  const void* proposed;
  cfl_Result* result;
  IdList* changed;  // null: not kept
  // Apply form: the values of the rules that apply are written, their
  // options added to this list (CFL_CHANGED_INLINE inline entries).
  bool apply = false;
  // May be null in the apply form: the values are then written without being recorded.
  WORD** applied = nullptr;
  WORD* appliedCount = nullptr;
};

// The value of `id` for this check: the proposed one for the checked option.
WORD ValueOf(const Check& c, DDMID id, Value* out) {
  // Every condition that names the checked option passes through here, so it is judged with the
  // proposed value although the settings still hold the old one.
  if (id == c.option && c.proposed) {
    out->type = c.valueType;
    // Cleared first because the copy below fills just the width of the type, and the slot's other
    // bytes must not hold leftovers.
    out->slot = 0;
    if (c.valueType == DM_TYPE_TEXT)
      out->slot = static_cast<DmValueSlot>(reinterpret_cast<ULONG_PTR>(*static_cast<const WCHAR* const*>(c.proposed)));
    else
      std::memcpy(&out->slot, c.proposed, size_t(dm_ValueSize(c.proposed, c.valueType, -1)));
    return 0;
  }
  return ReadSetting(&c.ctx, id, out);
}

// Clears *ok on failure and never sets it, so a caller starts it as true and may share it over
// several reads. The 0 returned on failure looks like a real zero; the flag has to be checked
// before the number is trusted.
LONG NumberOf(const Check& c, DDMID id, bool* ok) {
  Value v;
  if (ValueOf(c, id, &v) != 0) {
    *ok = false;
    return 0;
  }
  return AsLong(v.type, v.ptr());
}

// Paper in use: 262, or 8 when 262 is 267 (same as input). maskBit: 0x2 or 0x1.
bool PaperInUse(const Check& c, DWORD* code, WORD* maskBit) {
  bool ok = true;
  LONG out = NumberOf(c, 262, &ok);
  if (ok && out != 267) {
    *code = DWORD(out);
    *maskBit = 0x2;
    return true;
  }
  LONG in = NumberOf(c, 8, &ok);
  *code = DWORD(in);
  *maskBit = 0x1;
  // A failed read of 262 has already cleared ok, so a good value of 8 does not hide it.
  return ok;
}

// A user-defined paper's size with the proposed value of its size options.
bool PaperSizeOf(const Check& c, DWORD code, DddDimPair* size) {
  if (IsUserPaper(code)) {
    // Slot 2, for example, has its width in option 5891 and its length in 5911. Reading them with
    // NumberOf lets a width under check be tested before it is stored.
    WORD slot = item_CustomPaperSlot(WORD(code));
    bool ok = true;
    LONG w = NumberOf(c, DDMID(5889 + slot), &ok), l = NumberOf(c, DDMID(5909 + slot), &ok);
    size->width = WORD(w);
    size->length = WORD(l);
    return ok;
  }
  return cfl_GetPaperSize(&c.ctx, code, size) != FALSE;
}

// The tray's range for user-defined sizes: 1 has one, 0 none, -1 unreadable.
INT TrayRange(const Check& c, WORD recType, DWORD tray, DddDimPair* min, DddDimPair* max) {
  DddRecord* r = nullptr;
  if (ddd_ReadRecordById(DDD_READ_FULL, &c.ctx.db->model, &c.ctx.db->base, recType, WORD(tray), 0, &r) != DDD_OK ||
      !r)
    return -1;
  INT has = 0;
  // Paper 262 in the tray's list marks a tray that takes user-defined sizes. Without it min and
  // max are left as they were, so callers must look at the result before using them.
  for (WORD i = 0; i < r->u.tray.papers.count; ++i) has = has || r->u.tray.papers.ids[i] == 262;
  if (has && (ddd_GetTrayMinSize(r, min) != DDD_OK || ddd_GetTrayMaxSize(r, max) != DDD_OK)) has = -1;
  ddd_FreeRecord(&r, -1);
  return has;
}

// The limits themselves count as inside, and one dimension out of range is enough to be outside.
bool Outside(const DddDimPair& s, const DddDimPair& min, const DddDimPair& max) {
  return s.width < min.width || s.width > max.width || s.length < min.length || s.length > max.length;
}

// Source tray: 265, or 13 when 265 is 258 and feature bit 4 is clear.
bool SourceTray(const Check& c, DWORD* tray, WORD* maskBit) {
  bool ok = true;
  LONG s = NumberOf(c, 265, &ok);
  if (!ok) return false;
  // The mask bit reports which option named the tray, 0x4 for option 13 and 0x8 for option 265, so
  // the conflict can be traced to the setting that caused it.
  if (s == 258 && !ddd_HasFeature(&c.ctx.db->model, DDD_FEATURE_BIT(4))) {
    *tray = DWORD(NumberOf(c, 13, &ok));
    *maskBit = 0x4;
    return ok;
  }
  *tray = DWORD(s);
  *maskBit = 0x8;
  return true;
}

// Operators 7, 8, 10, 11, 12: 1 holds (the paper violates the tray), 0 not, -1 error.
INT PaperCondition(const Check& c, BYTE op, WORD* mask) {
  DWORD paper = 0;
  WORD paperBit = 0;
  if (!PaperInUse(c, &paper, &paperBit)) return -1;
  // Papers of fixed size never violate a tray through these operators.
  if (!IsUserPaper(paper)) return 0;
  DddDimPair size;
  if (!PaperSizeOf(c, paper, &size)) return -1;
  DWORD tray = 0;
  // Stands for option 389, which operator 8 reads; for the other operators SourceTray replaces it.
  WORD trayBit = 0x10;
  bool ok = true;
  if (op == 8) tray = DWORD(NumberOf(c, 389, &ok));
  else ok = SourceTray(c, &tray, &trayBit);
  if (!ok) return -1;
  DddDimPair min{}, max{};
  INT has = TrayRange(c, 5, tray, &min, &max);
  if (has < 0) return -1;
  bool violates;
  // No range means that the tray takes no user-defined size at all, which counts as a violation
  // whatever the size is.
  if (!has) {
    violates = true;
  } else {
    // Take widths 100 to 300 and lengths 100 to 450. A paper of 400 x 200 is too wide when
    // straight, but fits when turned to 200 x 400. Operators 7, 8 and 10 then report a violation,
    // while 11, which looks at the turned paper, and 12, which accepts either way, do not.
    DddDimPair turned{size.length, size.width};
    bool straight = !Outside(size, min, max), across = !Outside(turned, min, max);
    violates = op == 11 ? !across : op == 12 ? !(straight || across) : !straight;
  }
  if (violates) *mask |= WORD(paperBit | trayBit);
  return violates ? 1 : 0;
}

// Operator 9: the user-defined paper lies outside the record's dimension range.
INT PaperLimit(const Check& c, const DddCondition& cond, WORD* mask) {
  // The operand picks the record whose range is used. When the condition is about the checked
  // option, the proposed value picks it instead, so the limit belongs to the new choice.
  const void* value = cond.operand.type ? cond.operand.value : nullptr;
  if (cond.ddmid == c.option && c.proposed) value = c.proposed;
  void* rec = nullptr;
  WORD type = 0;
  // An item without a record, or below with a reference of 0, sets no limit and the condition does
  // not hold. Once a reference is found, failing to resolve it or to read the paper is an error.
  if (ddd_FindItemRecord(DDD_READ_FULL, &c.ctx.db->model, &c.ctx.db->base, cond.ddmid, value, &type, &rec) != DDD_OK ||
      !rec)
    return 0;
  // Type 1 is not a DddRecord: it is released as plain memory and must not be cast or passed to
  // ddd_FreeRecord.
  if (type == 1) {
    ddd_FreeMemory(rec);
    return 0;
  }
  auto* r = static_cast<DddRecord*>(rec);
  WORD ref = 0;
  if (r->type == 3 || r->type == 4) ref = r->u.item.ref;
  else if (r->type == 13 || r->type == 14) ref = r->u.option.ref;
  ddd_FreeRecord(&r, -1);
  if (!ref) return 0;
  DddDimPair min{}, max{};
  if (ddd_ResolveDims(&c.ctx.db->model, &c.ctx.db->base, ref, &min, &max) != DDD_OK) return -1;
  DWORD paper = 0;
  WORD bit = 0;
  if (!PaperInUse(c, &paper, &bit)) return -1;
  if (!IsUserPaper(paper)) return 0;
  DddDimPair size;
  if (!PaperSizeOf(c, paper, &size)) return -1;
  if (!Outside(size, min, max)) return 0;
  *mask |= 0x2;
  return 1;
}

// A count of 0 stands for a single operand, so loops over the operands run at least once.
WORD OperandCount(const DddCondition& cond) { return cond.first ? cond.first : 1; }
const void* OperandAt(const DddCondition& cond, WORD k) {
  // The operand's value field is itself the text pointer, so its address is handed out. Numbers
  // lie packed one after another: with length 2, operand 3 starts at byte 6.
  if (cond.operand.type == DM_TYPE_TEXT) return &cond.operand.value;  // one text
  return static_cast<const BYTE*>(cond.operand.value) + size_t(k) * cond.operand.length;
}

// 1 holds, 0 does not, -1 error.
INT TestCondition(const Check& c, const DddCondition& cond, WORD* mask) {
  if (cond.op == 9) return PaperLimit(c, cond, mask);
  Value v;
  WORD st = ValueOf(c, cond.ddmid, &v);
  // A setting that does not exist makes the condition fail quietly; other read failures are passed
  // up as errors.
  if (st == 1) return 0;
  if (st != 0) return -1;
  if (!cond.operand.type || !cond.operand.value) return 0;
  WORD n = cond.operand.type == DM_TYPE_TEXT ? 1 : OperandCount(cond);
  // Operator 2 (not equal) has to hold against all listed operands, the others against at least
  // one. With operands 1 and 2 and a value of 2, operator 2 fails at the second operand while
  // operator 1 holds. Starting from true for operator 2 also means that a comparison ending in an
  // error code clears it.
  bool holds = cond.op == 2;
  for (WORD k = 0; k < n; ++k) {
    WORD r = cfl_CompareValues(cond.op, cond.operand.type, OperandAt(cond, k), v.type, v.ptr());
    if (cond.op == 2 && r != CFL_TRUE) holds = false;
    if (cond.op != 2 && r == CFL_TRUE) holds = true;
  }
  if (!holds) return 0;
  // For these operators the comparison above was a plain equality test, which decides whether the
  // paper is examined.
  if (cond.op == 7 || cond.op == 8 || (cond.op >= 10 && cond.op <= 12)) return PaperCondition(c, cond.op, mask);
  return 1;
}

// True when the mode leaves the rule out. Flag 0x4000 reserves a rule for mode 3; modes 1 and 2
// also drop rules marked 0x200 and 0x100. Flags 0x4100 are thus evaluated in mode 3, skipped in 1
// and 2, and evaluated in modes such as 0, which skip nothing.
bool ModeSkips(WORD mode, WORD flags) {
  switch (mode) {
    case 1: return (flags & 0x200) || (flags & 0x4000);
    case 2: return (flags & 0x100) || (flags & 0x4000);
    case 3: return !(flags & 0x4000);
    default: return false;
  }
}

// ---- Paper groups ---------------------------------------------------------------------------

struct PaperGroup {
  // Compared with bits 10 to 13 of a rule's flags.
  WORD group;
  DDMID condition;  // 0 always; else the option that must be non-zero
  DDMID paper;      // 0: the paper in use
  WORD trayType;    // 5, 6; 10: the paper's own record
  DDMID trayItem;   // 0: the source; 1: the fixed tray below
  WORD fixedTray;
  WORD mask;
  // Options the outcome depends on; zeros are padding, which AddDependent ignores.
  DDMID deps[4];
};
// Reading a row: group 2 counts only while option 1313 is non-zero, tests the paper in use against
// the type 5 tray named by option 389, and adds mask 0x13 on a violation. Group 5 instead takes
// the paper from option 410 and always uses tray 4.
constexpr PaperGroup kGroups[] = {
    {1, 0, 0, 5, 0, 0, 0xF, {262, 8, 265, 13}},
    {2, 1313, 0, 5, 389, 0, 0x13, {262, 8, 389, 0}},
    {3, 0, 0, 6, 266, 0, 0x23, {262, 8, 266, 0}},
    {4, 0, 0, 10, 0, 0, 0, {0, 0, 0, 0}},
    {5, 0, 410, 5, 1, 4, 0x40, {410, 0, 0, 0}},
    {6, 0, 411, 5, 1, 264, 0x80, {411, 0, 0, 0}},
    {7, 0, 411, 6, 266, 0, 0xA0, {411, 266, 0, 0}},
    {8, 0, 410, 6, 266, 0, 0x60, {410, 266, 0, 0}},
    {9, 332, 0, 5, 333, 0, 0x803, {262, 8, 333, 0}},
};

const PaperGroup* GroupOf(WORD flags) {
  // Flags 0x0C00 give group 3. Group 0 and numbers not in the table give null, and the rule then
  // has no paper test.
  WORD g = (flags >> 10) & 0xF;
  for (const PaperGroup& p : kGroups) if (p.group == g) return &p;
  return nullptr;
}

// 1 applies (mask added), 0 not, -1 test failed.
INT EvaluatePaperGroup(const Check& c, const PaperGroup& g, WORD* mask) {
  bool ok = true;
  // NumberOf also returns 0 when it fails, so ok separates a condition that is off from one that
  // could not be read.
  if (g.condition && NumberOf(c, g.condition, &ok) == 0) return ok ? 0 : -1;
  DWORD paper = 0;
  WORD bit = 0;
  if (g.paper) {
    paper = DWORD(NumberOf(c, g.paper, &ok));
    if (!ok) return -1;
  } else if (!PaperInUse(c, &paper, &bit)) {
    return -1;
  }
  DddDimPair size, min{}, max{};
  // Here the limits come from the paper's own record: ddd_GetPaperSize fills the lower and
  // ddd_GetPaperArea the upper one. No tray is involved and the mask stays unchanged.
  if (g.trayType == 10) {
    if (!IsUserPaper(paper)) return 0;
    if (!PaperSizeOf(c, paper, &size)) return -1;
    DddRecord* own = nullptr;
    if (ddd_ReadRecordById(DDD_READ_FULL, &c.ctx.db->model, &c.ctx.db->base, 10, WORD(paper), 0, &own) != DDD_OK ||
        !own)
      return -1;
    DddDimPair second{};
    bool read = ddd_GetPaperSize(own, &min) == DDD_OK && ddd_GetPaperArea(own, &second) == DDD_OK;
    max = second;
    ddd_FreeRecord(&own, -1);
    if (!read) return -1;
    return Outside(size, min, max) ? 1 : 0;
  }
  // Unlike PaperCondition, this path has no early exit for papers of fixed size; they are measured
  // against the tray too.
  if (!PaperSizeOf(c, paper, &size)) return -1;
  DWORD tray = 0;
  WORD trayBit = 0;
  if (g.trayItem == 0) ok = SourceTray(c, &tray, &trayBit);
  else if (g.trayItem == 1) tray = g.fixedTray;
  else tray = DWORD(NumberOf(c, g.trayItem, &ok));
  if (!ok) return -1;
  INT has = TrayRange(c, g.trayType, tray, &min, &max);
  if (has < 0) return -1;
  // A tray that takes no user-defined size has no range: treated as
  // violated, as the operator conditions do.
  if (has && !Outside(size, min, max)) return 0;
  WORD m = g.mask;
  // With a fixed tray, each of options 407 to 409 that names it adds its own bit. For tray 4,
  // option 408 set to 4 adds 0x200 to the group's mask.
  if (g.trayItem == 1) {
    static const DDMID kOutputs[3] = {407, 408, 409};
    for (int i = 0; i < 3; ++i) {
      LONG v = NumberOf(c, kOutputs[i], &ok);
      if (ok && DWORD(v) == g.fixedTray) m |= WORD(0x100 << i);
    }
  }
  *mask |= m;
  return 1;
}

// ---- Rules -----------------------------------------------------------------------------------

void AddDependent(const Check& c, WORD id) {
  if (id) cfl_AddIdToList(id, CFL_DEP_INLINE, &c.result->deps, &c.result->depCount);
}

// 1 applies, 0 not, -1 failed test. *mask gets the paper bits.
INT EvaluateRule(const Check& c, const DddRecord* rule, WORD ruleType, WORD operand, WORD* mask) {
  const DddConstraintBody& b = rule->u.constraint;
  const DddCondList& joined = b.joined;
  // Dependents are recorded before any test, so a rule that does not apply now still tells the
  // caller which options could make it apply.
  if (ruleType == 8) {
    AddDependent(c, b.head.ddmid);
  } else {
    for (WORD i = 0; i < joined.count; ++i) AddDependent(c, joined.items[i].ddmid);
    if (const PaperGroup* g = GroupOf(b.flags))
      for (DDMID d : g->deps) AddDependent(c, d);
  }
  // A head with an operand ties the rule to particular values of the checked option. Without one
  // the rule concerns the option whatever its value is.
  if (b.head.operand.type && b.head.operand.value) {
    if (b.head.ddmid != c.option) return 0;
    Value v;
    if (ValueOf(c, c.option, &v) != 0) return -1;
    if (cfl_CompareValues(b.head.op, b.head.operand.type, OperandAt(b.head, operand), v.type, v.ptr()) != CFL_TRUE)
      return 0;
  }
  if (ModeSkips(c.mode, b.flags)) return 0;
  if (ruleType == 8) {
    // Applies when the option changes to the head value from another one.
    Check current = c;
    // Without a proposal the condition below reads the stored setting, that is, the value before
    // the change. If it already matches the head, nothing would change and the rule does not
    // apply.
    current.proposed = nullptr;
    WORD ignored = 0;
    INT holds = TestCondition(current, b.head, &ignored);
    if (holds < 0) return -1;
    if (holds) return 0;
    if (c.changed) c.changed->Add(b.head.ddmid);
    return 1;
  }
  // With no further conditions the match of the head is enough.
  if (joined.count == 0) return 1;
  bool applies = false;
  WORD groupMask = 0;
  IdList groupIds;
  // Conditions form groups closed by join 3 or 4, and one complete group makes the rule apply.
  // Join 2 marks alternatives, so joins 1, 2, 3 on A, B, C read as A and (B or C). If A and B
  // hold, C is passed over and the group is complete; if B fails, C decides; if A fails, the scan
  // moves past C to the next group. A group without a closing 3 or 4 never completes.
  for (WORD i = 0; i < joined.count;) {
    const DddCondition& cond = joined.items[i];
    INT holds = TestCondition(c, cond, &groupMask);
    if (holds < 0) return -1;
    bool complete = false;
    WORD next = WORD(i + 1);
    if (holds) {
      groupIds.Add(cond.ddmid);
      if (cond.join == 3 || cond.join == 4) {
        complete = true;
      } else if (cond.join == 2) {
        while (next < joined.count && joined.items[next].join == 2) ++next;
        if (next < joined.count && (joined.items[next].join == 3 || joined.items[next].join == 4)) {
          complete = true;
          ++next;
        }
      }
    } else if (cond.join != 2) {
      // The group fails: skip to the condition after the group's end.
      groupMask = 0;
      groupIds.Clear();
      WORD end = i;
      while (end < joined.count && joined.items[end].join != 3 && joined.items[end].join != 4) ++end;
      next = end < joined.count ? WORD(end + 1) : WORD(i + 1);
    }
    if (complete) {
      // In modes 1 and 3 a group does not count when one of its options is itself dimmed at
      // present. That inner check runs in mode 0, which never gets here with a drop test, so the
      // calls do not nest without end. A failed inner check returns 2 and leaves the group in
      // force.
      bool dropped = (c.mode == 1 || c.mode == 3) &&
                     cfl_AnyHardConflict(c.printer, &c.ctx, groupIds.ids, groupIds.count) == 1;
      if (!dropped) {
        *mask |= groupMask;
        applies = true;
        // One group settles the answer. The remaining ones are visited just to collect their
        // options when the caller wants the list.
        if (!c.changed) return 1;
        for (WORD k = 0; k < groupIds.count; ++k) c.changed->Add(groupIds.ids[k]);
      }
      groupMask = 0;
      groupIds.Clear();
    }
    i = next;
  }
  return applies ? 1 : 0;
}

// Check form over the listed rule positions of one type.
WORD EvaluateOptionRules(const Check& c, const DddIdList& positions, WORD ruleType) {
  for (WORD p = 0; p < positions.count; ++p) {
    DddRecord* rule = nullptr;
    // The list holds positions of rule records, not their ids. A rule that cannot be read ends the
    // whole walk with an error instead of being passed over.
    if (ddd_ReadRecordAt(DDD_READ_FULL, &c.ctx.db->model, &c.ctx.db->base, ruleType, positions.ids[p], &rule) !=
            DDD_OK ||
        !rule)
      return CFL_ERROR;
    DddConstraintBody& b = rule->u.constraint;
    // Operand type 128 means that the values lie in a data block, which is resolved into the
    // loaded record. It has to happen before the operands are counted and compared; a rule whose
    // head stays unresolved is skipped.
    bool skip = b.head.operand.type == 128 && ddd_ResolveDataBlockValue(rule->owner ? rule->owner : &c.ctx.db->model, &b.head) != DDD_OK;
    // Joined conditions with a list of operands keep it in a data block too;
    // one that cannot be resolved stays unresolved and never holds.
    for (WORD j = 0; j < b.joined.count; ++j)
      if (b.joined.items[j].operand.type == 128) ddd_ResolveDataBlockValue(rule->owner ? rule->owner : &c.ctx.db->model, &b.joined.items[j]);
    INT applies = 0;
    WORD mask = 0;
    if (!skip) {
      WORD n = b.head.operand.type == DM_TYPE_TEXT ? 1 : OperandCount(b.head);
      // With 2-byte operands 1, 5, 9 and a value of 5, EvaluateRule runs once, for index 1, and
      // not three times. If none matches, it is not called and the rule adds no dependents.
      if (n > 1 && b.head.operand.length == 2 && b.head.op == 1) {
        // Only the operand equal to the proposed value is tried.
        Value v;
        WORD found = 0xFFFF;
        if (ValueOf(c, c.option, &v) == 0)
          for (WORD k = 0; k < n && found == 0xFFFF; ++k)
            if (std::memcmp(OperandAt(b.head, k), &v.slot, 2) == 0) found = k;
        if (found != 0xFFFF) applies = EvaluateRule(c, rule, ruleType, found, &mask);
      } else {
        // Stops at the first operand for which the rule applies. A failed test (-1) does not end
        // the walk: the next operand is tried, and a final -1 leaves the rule without effect.
        for (WORD k = 0; k < n && applies != 1; ++k) applies = EvaluateRule(c, rule, ruleType, k, &mask);
      }
      if (applies == 1) {
        if (const PaperGroup* g = GroupOf(b.flags)) {
          // The paper group has the last word, so bits gathered by the joined conditions are
          // discarded and just the group's mask is reported.
          mask = 0;
          applies = ModeSkips(c.mode, b.flags) ? 0 : EvaluatePaperGroup(c, *g, &mask);
        }
      }
    }
    if (applies == 1 && c.apply) {
      // CFL_REFUSED comes from a rule without values to write and is no failure. In this form
      // neither the rule's position nor its kind enters the result.
      WORD st = cfl_ApplyRecordValues(&c.ctx, rule, c.applied, c.appliedCount);
      if (st != CFL_CHANGED && st != CFL_REFUSED) {
        ddd_FreeRecord(&rule, -1);
        return CFL_ERROR;
      }
    } else if (applies == 1) {
      c.result->paperMask |= mask;
      // Positions of type 8 rules go to rules2, those of type 7 to rules1.
      if (cfl_AddConflictId(ruleType == 8, c.result, positions.ids[p]) != CFL_OK) {
        ddd_FreeRecord(&rule, -1);
        return CFL_NO_MEMORY;
      }
      // The low byte of the flags is the rule's kind. If rules of kinds 3, 1 and 2 apply in turn,
      // the result goes from 3 to 1 and stays there, as 500 does not beat 800.
      cfl_MergeKind(&c.result->kind, WORD(b.flags & 0xFF));
    }
    ddd_FreeRecord(&rule, -1);
  }
  return CFL_OK;
}

bool InList(const WORD* ids, WORD n, WORD id) {
  for (WORD i = 0; i < n; ++i) if (ids[i] == id) return true;
  return false;
}

// Restrict is a zero-terminated list, and an empty one restricts nothing. The option passes if it
// is listed itself or if one of the dependents recorded so far is. CFL_NO_RULE means that nothing
// here decides, unlike CFL_OK, which lets the result stand even with no conflict in it.
WORD CheckOptionRules(const Check& c, const WORD* restrict, INT itemFlag) {
  if (restrict && restrict[0]) {
    bool listed = false;
    for (const WORD* r = restrict; *r && !listed; ++r)
      listed = *r == c.option || InList(c.result->deps, c.result->depCount, *r);
    if (!listed) return CFL_NO_RULE;
  }
  void* rec = nullptr;
  WORD type = 0;
  // With itemFlag 1 the record is looked up for the option without regard to the value under
  // check.
  const void* value = itemFlag == 1 ? nullptr : c.proposed;
  if (ddd_FindItemRecord(DDD_READ_FULL, &c.ctx.db->model, &c.ctx.db->base, c.option, value, &type, &rec) != DDD_OK ||
      !rec)
    return CFL_NO_RULE;
  if (type == 1) {
    ddd_FreeMemory(rec);
    return CFL_OK;
  }
  auto* r = static_cast<DddRecord*>(rec);
  WORD st = CFL_OK;
  bool item = r->type == 3 || r->type == 4, option = r->type == 13 || r->type == 14;
  if ((item && !r->u.item.rules7.count && !r->u.item.rules8.count) ||
      (option && !r->u.option.rules7.count && !r->u.option.rules8.count))
    st = CFL_NO_RULE;  // a record without rules decides nothing
  else if (item) {
    // Rules of type 7 come first; those of type 8 are evaluated only if that pass ended without an
    // error.
    st = EvaluateOptionRules(c, r->u.item.rules7, 7);
    if (st == CFL_OK) st = EvaluateOptionRules(c, r->u.item.rules8, 8);
  } else if (option) {
    st = EvaluateOptionRules(c, r->u.option.rules7, 7);
    if (st == CFL_OK) st = EvaluateOptionRules(c, r->u.option.rules8, 8);
  }
  ddd_FreeRecord(&r, -1);
  return st;
}

// ---- Built-in rules ----------------------------------------------------------------------------

bool StampNameEmpty(const Check& c, bool* ok) {
  // Returns true on failure as well, so callers must look at *ok before using the answer.
  Value v;
  if (ValueOf(c, 297, &v) != 0 || v.type != DM_TYPE_TEXT) {
    *ok = false;
    return true;
  }
  const auto* t = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(v.slot));
  return !t || !t[0];
}

bool IsUserStamp(const Check& c) {
  Value v;
  if (ValueOf(c, 297, &v) != 0 || v.type != DM_TYPE_TEXT) return false;
  // The copy stops one short of the buffer, whose zero fill supplies the terminator; longer names
  // are cut.
  WCHAR name[STAMP_NAME_CHARS] = {};
  const auto* t = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(v.slot));
  for (int i = 0; i < STAMP_NAME_CHARS - 1 && t && t[i]; ++i) name[i] = t[i];
  return stamp_Exists(c.printer, name, c.ctx.db) == STAMP_OK;
}

// Rules fixed in code for a few option numbers; others get CFL_NO_RULE. The kind is set outright
// because this runs first on a cleared result, and database rules can then still raise it by rank.
WORD CheckBuiltinRules(const Check& c) {
  bool ok = true;
  auto setKind = [&](WORD kind) { c.result->kind = kind; };
  auto change = [&](std::initializer_list<WORD> ids) {
    if (c.changed) for (WORD id : ids) c.changed->Add(id);
  };
  // Called before the settings are read, so that a restricted check naming 296 or 297 also lets
  // the options that depend on them through.
  auto stampDeps = [&] {
    AddDependent(c, 296);
    AddDependent(c, 297);
  };
  LONG v = c.proposed ? AsLong(c.valueType, c.proposed) : 0;
  switch (c.option) {
    case 293: {
      WORD code = 0;
      bool old = sys_GetWindowsVersionCode(&code) == 1 && (code == SYS_VER_9X_OLD || code == SYS_VER_9X_40 || code == SYS_VER_NT_OLD || code == SYS_VER_NT4);
      // Only a proposed 3 is dimmed, and only on the listed Windows versions; asking about the
      // current value gives free.
      setKind(c.proposed && v == 3 && old ? CFL_KIND_DIMMED : CFL_KIND_FREE);
      return CFL_OK;
    }
    case 321: {
      bool empty = StampNameEmpty(c, &ok);
      if (!ok) return CFL_ERROR;
      // Proposing 1 while option 297 still holds a name raises a question, and 297 is reported as
      // the setting affected.
      if (c.proposed && v == 1 && !empty) {
        setKind(CFL_KIND_QUESTION);
        change({297});
      } else {
        setKind(CFL_KIND_FREE);
      }
      return CFL_OK;
    }
    case 1284: setKind(CFL_KIND_HIDDEN); return CFL_OK;
    case 1333:
    case 5138: setKind(CFL_KIND_FREE); return CFL_OK;
    case 1286:
    case CFL_ID_STAMP_EDIT:
    case CFL_ID_STAMP_DELETE: {
      stampDeps();
      LONG layout = NumberOf(c, 321, &ok);
      bool empty = StampNameEmpty(c, &ok);
      if (!ok) return CFL_ERROR;
      // Dimming answers a query about the present state; with a proposed value the option is free.
      // The stamp lookup comes last and runs for the delete option alone, when neither earlier
      // reason applies.
      bool dim = !c.proposed && (layout == 1 || empty || (c.option == CFL_ID_STAMP_DELETE && !IsUserStamp(c)));
      setKind(dim ? CFL_KIND_DIMMED : CFL_KIND_FREE);
      if (dim) change({296, 297});
      return CFL_OK;
    }
    case CFL_ID_STAMP_LIST: {
      stampDeps();
      LONG layout = NumberOf(c, 321, &ok);
      if (!ok) return CFL_ERROR;
      if (!c.proposed && layout == 1) {
        setKind(CFL_KIND_DIMMED);
        change({296});
        return CFL_OK;
      }
      DWORD count = 0;
      if (stamp_CountStamps(c.printer, &count, c.ctx.db) != STAMP_OK) return CFL_ERROR;
      // Below the limit the list is free; once STAMP_MAX stamps exist the user gets a question
      // that can be cancelled.
      if (count < STAMP_MAX) {
        setKind(CFL_KIND_FREE);
      } else {
        setKind(CFL_KIND_QUESTION_CANCEL);
        change({297});
      }
      return CFL_OK;
    }
    default: return CFL_NO_RULE;
  }
}

}  // namespace

// ---- Results and lists ----------------------------------------------------------------------

cfl_Result* cfl_CreateResult() {
  // GPTR zero-fills the record, which gives the empty counts that ResetLists relies on. Returns
  // null without memory; release it with cfl_FreeResult, because the lists may own heap blocks.
  auto* r = static_cast<cfl_Result*>(GlobalAlloc(GPTR, sizeof(cfl_Result)));
  if (r) ResetLists(r);
  return r;
}

void cfl_FreeResult(cfl_Result* r) {
  if (!r) return;
  FreeLists(r);
  GlobalFree(r);
}

WORD cfl_ClearResult(cfl_Result* r) {
  if (!r) return CFL_ERROR;
  // Must come before the memset, which would wipe the addresses of heap blocks and leak them.
  FreeLists(r);
  std::memset(r, 0, sizeof *r);
  ResetLists(r);
  return CFL_OK;
}

WORD cfl_CopyResult(cfl_Result* d, const cfl_Result* s) {
  if (!d || !s) return CFL_ERROR;
  // The copy is built here first, so the target keeps its old contents when memory runs out. It
  // also lets source and target be the same record.
  cfl_Result tmp;
  std::memset(&tmp, 0, sizeof tmp);
  tmp.uiWord = s->uiWord;
  tmp.kind = s->kind;
  tmp.paperMask = s->paperMask;
  ResetLists(&tmp);
  bool ok = CopyList(CFL_RULE_INLINE, s->rules1, s->rules1Count, tmp.rules1Inline, &tmp.rules1, &tmp.rules1Count) &&
            CopyList(CFL_RULE_INLINE, s->rules2, s->rules2Count, tmp.rules2Inline, &tmp.rules2, &tmp.rules2Count) &&
            CopyList(CFL_DEP_INLINE, s->deps, s->depCount, tmp.depInline, &tmp.deps, &tmp.depCount);
  if (!ok) {
    FreeLists(&tmp);
    return CFL_NO_MEMORY;
  }
  FreeLists(d);
  // Heap blocks of tmp now belong to d, so tmp is not freed. Short lists still point into tmp's
  // inline arrays on the stack and must be redirected before returning.
  std::memcpy(d, &tmp, sizeof tmp);
  // The inline arrays moved with the record.
  if (d->rules1Count <= CFL_RULE_INLINE) d->rules1 = d->rules1Inline;
  if (d->rules2Count <= CFL_RULE_INLINE) d->rules2 = d->rules2Inline;
  if (d->depCount <= CFL_DEP_INLINE) d->deps = d->depInline;
  return CFL_OK;
}

// Size of the block that a list of this count occupies: the inline part, then steps of 5. With 10
// inline entries a count of 10 gives 10, 11 to 15 give 15, and 16 gives 20.
WORD cfl_ListCapacity(WORD inlineCapacity, WORD count) {
  if (count <= inlineCapacity) return inlineCapacity;
  return WORD(inlineCapacity + (count - inlineCapacity + 4) / 5 * 5);
}

// Adds an id once; a duplicate is reported as success. If memory runs out the list stays as it
// was.
WORD cfl_AddIdToList(WORD id, WORD inlineCapacity, WORD** ids, WORD* count) {
  if (!ids || !*ids || !count) return CFL_ERROR;
  for (WORD i = 0; i < *count; ++i) if ((*ids)[i] == id) return CFL_OK;
  // The capacity is not stored but derived from the count, so a list is full exactly when the two
  // are equal. Callers must pass the same inline capacity throughout the list's life.
  WORD capacity = cfl_ListCapacity(inlineCapacity, *count);
  if (*count == capacity) {
    // Another 5 entries would no longer fit the 16-bit count.
    if (capacity > 0xFFFF - 5) return CFL_NO_MEMORY;
    auto* grown = static_cast<WORD*>(GlobalAlloc(GPTR, (capacity + 5) * sizeof(WORD)));
    if (!grown) return CFL_NO_MEMORY;
    std::memcpy(grown, *ids, *count * sizeof(WORD));
    // At exactly the inline capacity the ids still lie in the inline array, which must not be
    // passed to GlobalFree.
    if (*count > inlineCapacity) GlobalFree(*ids);
    *ids = grown;
  }
  (*ids)[(*count)++] = id;
  return CFL_OK;
}

// Stops at the first failure; ids added before it remain in the list.
WORD cfl_AddIdsToList(WORD inlineCapacity, WORD** ids, WORD* count, const WORD* add, WORD n) {
  for (WORD i = 0; i < n; ++i) {
    WORD st = cfl_AddIdToList(add[i], inlineCapacity, ids, count);
    if (st != CFL_OK) return st;
  }
  return CFL_OK;
}

WORD cfl_AddConflictId(INT selector, cfl_Result* r, WORD id) {
  if (!r) return CFL_ERROR;
  return selector ? cfl_AddIdToList(id, CFL_RULE_INLINE, &r->rules2, &r->rules2Count)
                  : cfl_AddIdToList(id, CFL_RULE_INLINE, &r->rules1, &r->rules1Count);
}

void cfl_FreeList(WORD inlineCapacity, WORD** ids, WORD* count, WORD* inlineArray) {
  if (*count > inlineCapacity && *ids != inlineArray) GlobalFree(*ids);
  *ids = inlineArray;
  *count = 0;
}

// A new kind without a rank is ignored. A current kind without one counts as 0, so it gives way to
// whichever ranked kind comes next.
void cfl_MergeKind(WORD* kind, WORD newKind) {
  if (!kind) return;
  INT now = Priority(*kind), fresh = Priority(newKind);
  if (fresh < 0) return;
  if (now < 0) now = 0;
  if (fresh > now) *kind = newKind;
}

// The operand stands on the left: operator 3 with operand 10 and value 7 asks 10 > 7 and is true.
// Swapping the sides would invert the ordered operators. Types must be identical, as nothing is
// converted, and the paper operators 7, 8 and 10 to 12 count as equality here.
WORD cfl_CompareValues(BYTE op, WORD operandType, const void* operand, WORD valueType, const void* value) {
  if (!operand || !value) return CFL_MISSING_OPERAND;
  if (operandType != valueType) return CFL_TYPES_DIFFER;
  auto equalOp = [](BYTE o) { return o == 0 || o == 1 || o == 7 || o == 8 || o == 10 || o == 11 || o == 12; };
  switch (operandType) {
    case 2: case 3: case 4: case 10: case 5: case 8: {
      // Left side the operand, right side the value.
      LONGLONG a, b;
      if (operandType == 5) {
        a = dm_ValueToDword(5, operand);
        b = dm_ValueToDword(5, value);
      } else {
        a = dm_ValueToInt(operandType, operand);
        b = dm_ValueToInt(operandType, value);
      }
      bool r;
      if (equalOp(op)) r = a == b;
      else if (op == 2) r = a != b;
      else if (op == 3) r = a > b;
      else if (op == 4) r = a >= b;
      else if (op == 5) r = a < b;
      else if (op == 6) r = a <= b;
      else return CFL_NOT_APPLICABLE;
      return r ? CFL_TRUE : CFL_FALSE;
    }
    // Types 1 and 6 know equal and unequal only; the ordered operators give CFL_NOT_APPLICABLE.
    case 1: case 6: {
      bool eq;
      if (operandType == 1) {
        eq = dm_ValueToInt(1, operand) == dm_ValueToInt(1, value);
      } else {
        LPCWSTR a = *static_cast<const WCHAR* const*>(operand), b = *static_cast<const WCHAR* const*>(value);
        if (!a || !b) return CFL_MISSING_OPERAND;
        eq = dm_CompareValues(6, operand, value) == 0;
      }
      if (op == 2) return eq ? CFL_FALSE : CFL_TRUE;
      if (equalOp(op)) return eq ? CFL_TRUE : CFL_FALSE;
      return CFL_NOT_APPLICABLE;
    }
    default: return CFL_NOT_COMPARABLE;
  }
}

// ---- Checks ----------------------------------------------------------------------------------

WORD cfl_CheckItemValue(WORD mode, HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                        const WORD* restrict, DDMID option, WORD valueType, const void* value, cfl_Result* result,
                        WORD** changed, INT itemFlag) {
  // Cleared before the first return, so the caller can tell from null that there is no list, also
  // after a failure.
  if (changed) *changed = nullptr;
  if (!db || !dm || !pd || !result) return CFL_ERROR;
  if (mode == 1 && value) {
    // A current value that is itself not allowed does not block the change.
    cfl_Result* now = cfl_CreateResult();
    if (!now) return CFL_NO_MEMORY;
    if (cfl_CopyResult(now, result) != CFL_OK) {
      cfl_FreeResult(now);
      return CFL_NO_MEMORY;
    }
    // Asks about the current value. The null value keeps this inner call from entering the same
    // branch again.
    WORD st = cfl_CheckItemValue(1, printer, db, dm, pd, restrict, option, valueType, nullptr, now, nullptr, itemFlag);
    if (st == CFL_OK && (now->kind == 1 || now->kind == 6 || now->kind == 7 || now->kind == 8)) {
      now->kind = CFL_KIND_FREE;
      WORD copied = cfl_CopyResult(result, now);
      cfl_FreeResult(now);
      return copied;
    }
    cfl_FreeResult(now);
  }
  // Keeps the caller's answer, because the rules need an empty result to write into. It is put
  // back when no printer is given or when nothing decides.
  cfl_Result* incoming = cfl_CreateResult();
  if (!incoming) return CFL_NO_MEMORY;
  if (cfl_CopyResult(incoming, result) != CFL_OK) {
    cfl_FreeResult(incoming);
    return CFL_NO_MEMORY;
  }
  cfl_ClearResult(result);
  if (!printer) {
    cfl_CopyResult(result, incoming);
    cfl_FreeResult(incoming);
    return CFL_ERROR;
  }
  IdList changes;
  Check c{mode, printer, {db, dm, pd}, option, valueType, value, result, changed ? &changes : nullptr};
  WORD builtin = CheckBuiltinRules(c);
  WORD st = builtin;
  if (builtin == CFL_OK || builtin == CFL_NO_RULE) {
    // The database rules also run after a built-in answer, and their kinds merge into it. A
    // built-in failure skips them.
    WORD rules = CheckOptionRules(c, restrict, itemFlag);
    if (rules == CFL_NO_RULE && builtin == CFL_NO_RULE) {
      cfl_CopyResult(result, incoming);  // nothing decides: the caller's answer stands
      st = CFL_OK;
    } else {
      st = rules == CFL_NO_RULE ? WORD(CFL_OK) : rules;
    }
  }
  cfl_FreeResult(incoming);
  if (st == CFL_OK && changed && changes.count) {
    // The checked option closes the list. For option 1286, dimmed by its built-in rule alone, the
    // caller gets 296, 297, 1286, 0.
    if (changes.Add(option) != CFL_OK) return CFL_NO_MEMORY;
    // One entry more than the count: the zero fill makes it the terminator. The block is handed to
    // the caller, who frees it with GlobalFree.
    auto* out = static_cast<WORD*>(GlobalAlloc(GPTR, (changes.count + 1) * sizeof(WORD)));
    if (!out) return CFL_NO_MEMORY;
    std::memcpy(out, changes.ids, changes.count * sizeof(WORD));
    *changed = out;
  }
  return st;
}

// Returns 1 at the first option whose current value is dimmed, 0 if there is none and 2 on
// failure. A caller must compare with 1, since 2 is non-zero too.
WORD cfl_AnyHardConflict(HANDLE printer, const cfl_Context* ctx, const WORD* ids, WORD n) {
  if (!ctx || (n && !ids)) return 2;
  for (WORD i = 0; i < n; ++i) {
    cfl_Result* r = cfl_CreateResult();
    if (!r) return 2;
    WORD st = cfl_CheckItemValue(0, printer, ctx->db, ctx->dm, ctx->pd, nullptr, ids[i], 0, nullptr, r, nullptr, 0);
    bool hard = st == CFL_OK && r->kind == CFL_KIND_DIMMED;
    cfl_FreeResult(r);
    if (st != CFL_OK) return 2;
    if (hard) return 1;
  }
  return 0;
}

WORD cfl_SetItemValue(const cfl_Context* ctx, const cfl_ItemValue* v) {
  if (!ctx || !v || !v->value) return CFL_ERROR;
  INT size;
  switch (v->type) {
    case 1: case 4: case 5: case 10: size = 4; break;
    case 2: case 3: size = 2; break;
    case 8: size = 1; break;
    case 6: {
      LPCWSTR t = *static_cast<const WCHAR* const*>(v->value);
      if (!t) return CFL_ERROR;
      INT n = 0;
      while (t[n]) ++n;
      // Bytes including the terminator: a text of 4 characters gives 10.
      size = n * 2 + 2;
      break;
    }
    default: return CFL_ERROR;
  }
  return dm_SetValue(v->option, ctx->dm, ctx->pd, v->type, size, v->value) == DM_ST_OK ? CFL_OK : CFL_ERROR;
}

WORD cfl_ResolveSpecialValue(const cfl_Context* ctx, cfl_ItemValue* v, WORD* storage) {
  if (!ctx || !v || !storage) return CFL_ERROR;
  if (v->type != 2 && v->type != 3) return CFL_OK;
  WORD w = 0;
  std::memcpy(&w, v->value, 2);
  // Two 16-bit values are placeholders: 0x8000 takes the option's own default, 0x8001 the default
  // of option 8. Other values pass unchanged.
  if (w != 0x8000 && w != 0x8001) return CFL_OK;
  DDMID of = w == 0x8000 ? v->option : DDMID(8);
  void* def = nullptr;
  WORD type = 0;
  if (ddd_ReadItemDefault(&ctx->db->model, &ctx->db->base, of, &def, &type) != DDD_OK || !def) {
    ddd_FreeMemory(def);
    return CFL_ERROR;
  }
  std::memcpy(storage, def, 2);
  ddd_FreeMemory(def);
  // The item now points at the caller's storage, which has to live until the value has been
  // written.
  v->value = storage;
  return CFL_OK;
}

WORD cfl_ApplyRecordValues(const cfl_Context* ctx, const DddRecord* record, WORD** changed, WORD* count) {
  if (!ctx || !record || (record->type != 7 && record->type != 8)) return CFL_ERROR;
  const DddCondList& values = record->u.constraint.plain;
  // A rule may forbid without saying what to set instead; CFL_REFUSED tells the caller that
  // nothing was written.
  if (values.count == 0) return CFL_REFUSED;
  // Keep the settings as they are, so a failed write in the middle of the
  // list does not leave half of the rule applied.
  std::vector<BYTE> dmBefore, pdBefore;
  if (ctx->dm) dmBefore.assign(reinterpret_cast<BYTE*>(ctx->dm), reinterpret_cast<BYTE*>(ctx->dm) + sizeof(DrvDevmode));
  if (ctx->pd)
    pdBefore.assign(reinterpret_cast<BYTE*>(ctx->pd), reinterpret_cast<BYTE*>(ctx->pd) + sizeof(DrvPrinterData));
  WORD st = CFL_CHANGED;
  std::vector<WORD> written;
  for (WORD i = 0; i < values.count && st == CFL_CHANGED; ++i) {
    const DddCondition& e = values.items[i];
    DmValueSlot copy = 0;
    cfl_ItemValue iv{e.ddmid, e.operand.type, nullptr};
    if (e.operand.type == DM_TYPE_TEXT) {
      iv.value = &e.operand.value;
    } else {
      // A number wider than the slot would overrun it, so it fails the rule and the values written
      // so far are undone below.
      if (!e.operand.value || e.operand.length > sizeof copy) {
        st = CFL_ERROR;
        break;
      }
      std::memcpy(&copy, e.operand.value, e.operand.length);
      iv.value = &copy;
    }
    WORD storage = 0;
    if (cfl_ResolveSpecialValue(ctx, &iv, &storage) != CFL_OK || cfl_SetItemValue(ctx, &iv) != CFL_OK) {
      st = CFL_ERROR;
      break;
    }
    written.push_back(e.ddmid);
  }
  if (st != CFL_CHANGED) {
    if (ctx->dm) std::memcpy(ctx->dm, dmBefore.data(), dmBefore.size());
    if (ctx->pd) std::memcpy(ctx->pd, pdBefore.data(), pdBefore.size());
    return st;
  }
  // Options are reported only after all writes succeeded, so the list never names one whose old
  // value was restored.
  if (changed && count)
    for (WORD id : written)
      if (cfl_AddIdToList(id, CFL_CHANGED_INLINE, changed, count) != CFL_OK) return CFL_NO_MEMORY;
  return CFL_CHANGED;
}

WORD cfl_TestItemValue(const cfl_Context* ctx, const cfl_ItemValue* v) {
  if (!ctx || !v || !v->value) return CFL_ERROR;
  Value now;
  if (ReadSetting(ctx, v->option, &now) != 0) return CFL_ERROR;
  // Differing types and other comparison errors come out as CFL_FALSE, not as failures.
  return cfl_CompareValues(1, v->type, v->value, now.type, now.ptr()) == CFL_TRUE ? CFL_TRUE : CFL_FALSE;
}

WORD cfl_EvaluateOptionRules(WORD mode, INT pass, HANDLE printer, const cfl_Context* ctx, const cfl_ItemValue* proposal,
                             const DddRecord* record, cfl_Result* result, WORD** changed, WORD* count) {
  if (!ctx || !ctx->db || !ctx->dm || !proposal || !record || (pass != 0 && pass != 1)) return CFL_ERROR;
  const DddIdList* positions = nullptr;
  if (record->type == 3 || record->type == 4) positions = pass == 0 ? &record->u.item.rules7 : &record->u.item.rules8;
  else if (record->type == 13 || record->type == 14)
    positions = pass == 0 ? &record->u.option.rules7 : &record->u.option.rules8;
  else return CFL_ERROR;
  // The apply form still walks the rules as the check does: a result of
  // its own when the caller keeps none.
  cfl_Result* scratch = result ? nullptr : cfl_CreateResult();
  if (!result && !scratch) return CFL_NO_MEMORY;
  Check c{mode, printer, *ctx, proposal->option, proposal->type, proposal->value, result ? result : scratch, nullptr};
  // Mode 2 does two things: it writes the rules' values and, through ModeSkips, leaves out rules
  // flagged 0x100 or 0x4000.
  c.apply = mode == 2;
  c.applied = changed;
  c.appliedCount = changed ? count : nullptr;
  WORD st = EvaluateOptionRules(c, *positions, pass == 0 ? 7 : 8);
  cfl_FreeResult(scratch);
  return st;
}

BOOL cfl_GetPaperSize(const cfl_Context* ctx, DWORD code, DddDimPair* size) {
  if (!ctx || !ctx->db || !size) return FALSE;
  // Reads the stored size options; a proposed width or length is taken into account in PaperSizeOf
  // instead.
  if (IsUserPaper(code)) {
    WORD slot = item_CustomPaperSlot(WORD(code));
    Value w, l;
    if (ReadSetting(ctx, DDMID(5889 + slot), &w) != 0 || ReadSetting(ctx, DDMID(5909 + slot), &l) != 0) return FALSE;
    size->width = WORD(AsLong(w.type, w.ptr()));
    size->length = WORD(AsLong(l.type, l.ptr()));
    return TRUE;
  }
  DddRecord* paper = nullptr;
  // Record ids have 16 bits, so a larger code is turned away before the cast could make it match
  // another paper.
  if (code > 0xFFFF ||
      ddd_ReadRecordById(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, 10, WORD(code), 0, &paper) != DDD_OK ||
      !paper)
    return FALSE;
  bool ok = ddd_GetPaperSize(paper, size) == DDD_OK;
  ddd_FreeRecord(&paper, -1);
  return ok;
}
