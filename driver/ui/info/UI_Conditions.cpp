// The conditions of the database's tray mappings over the values the
// printer reported.
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/ui/info/UI_PrinterInfo.h"

namespace {

// These six codes all test for equality. Code 2 is inequality, 3 to 6 are orderings, and Evaluate
// rejects 0, 9 and codes above 12.
bool IsEqualityOp(BYTE op) { return op == 1 || op == 7 || op == 8 || op == 10 || op == 11 || op == 12; }

// Decimal text, optional sign, nothing else.
bool ParseNumber(LPCWSTR text, int64_t* out) {
  if (!text || !*text) return false;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  if (!*text) return false;
  int64_t v = 0;
  for (; *text; ++text) {
    if (*text < u'0' || *text > u'9') return false;
    v = v * 10 + (*text - u'0');
    // Checked after every digit, so v cannot overflow however long the text is. InRange then
    // narrows the result to the value's type.
    if (v > 0xFFFFFFFFLL) return false;
  }
  *out = negative ? -v : v;
  return true;
}

// A type not listed is out of range, which Evaluate turns into an error.
bool InRange(int64_t v, WORD type) {
  switch (type) {
    case 2: return v >= -32768 && v <= 32767;
    case 3: return v >= 0 && v <= 0xFFFF;
    case 4:
    case 10: return v >= INT32_MIN && v <= INT32_MAX;
    case 5: return v >= 0 && v <= 0xFFFFFFFFLL;
    case 8: return v >= 0 && v <= 0xFF;
  }
  return false;
}

// The cast to the type's own width restores the sign: a stored 0xFFFF is -1 as type 2 and 65535 as
// type 3.
int64_t Reported(const UI_OptionValue& v) {
  switch (v.valueType) {
    case 2: return static_cast<SHORT>(v.value);
    case 3: return static_cast<WORD>(v.value);
    case 4:
    case 10: return static_cast<LONG>(v.value);
    case 5: return static_cast<DWORD>(v.value);
    case 8: return static_cast<BYTE>(v.value);
  }
  return 0;
}

std::u16string TextOf(const UI_OptionValue& v) {
  // Type 6 keeps a pointer to the text in the value field; other types are printed as signed
  // decimals.
  if (v.valueType == 6) return v.value ? std::u16string(reinterpret_cast<LPCWSTR>(v.value)) : std::u16string();
  char b[16];
  std::snprintf(b, sizeof b, "%ld", static_cast<long>(static_cast<LONG>(v.value)));
  return std::u16string(b, b + std::char_traits<char>::length(b));
}

// 1 holds, 0 does not, -1 error.
int Evaluate(const UI_Condition& c, const UI_OptionValue* values, size_t valueCount) {
  if (c.op == 0 || c.op == 9 || c.op > 12) return -1;
  if (!values || !valueCount) return -1;
  const UI_OptionValue* v = nullptr;
  // The first value reported for the option is used; later duplicates are ignored.
  for (size_t i = 0; i < valueCount && !v; ++i)
    if (values[i].option == c.option) v = &values[i];
  if (!v) return -1;
  if (v->valueType != c.valueType) return -1;
  // A missing constant makes the condition fail, whereas an unreported option or a differing type
  // is an error.
  if (!c.constant) return 0;
  // Type 1 is compared as text as well, so the constant must be written exactly as TextOf prints
  // the value: 1 matches, 01 does not. Ordering operators do not hold for text.
  if (c.valueType == 1 || c.valueType == 6) {
    bool same = TextOf(*v) == std::u16string(c.constant);
    if (IsEqualityOp(c.op)) return same;
    if (c.op == 2) return !same;
    return 0;
  }
  int64_t k = 0;
  if (!ParseNumber(c.constant, &k) || !InRange(k, c.valueType)) return -1;
  int64_t r = Reported(*v);
  if (IsEqualityOp(c.op)) return k == r;
  // The constant stands on the left: operator 3 with constant 5 holds for a reported 3, because 5
  // > 3.
  switch (c.op) {
    case 2: return k != r;
    case 3: return k > r;
    case 4: return k >= r;
    case 5: return k < r;
    case 6: return k <= r;
  }
  return -1;
}

bool EndsGroup(BYTE connector) { return connector == 3 || connector == 4; }

}  // namespace

INT UI_EvaluateConditions(const UI_Condition* conditions, size_t count, const UI_OptionValue* values,
                          size_t valueCount) {
  // A mapping without conditions applies to every printer.
  if (!conditions || !count) return 1;
  INT held = 0;
  bool lastHeld = false;
  size_t i = 0;
  // Connector 2 joins alternatives, 3 and 4 end a group, and other connectors require the next
  // condition too. Groups are tried in turn until one holds. For A(2) B(2) C(1) D(3), a true A
  // skips B and C and goes on to D; a true D then ends the search.
  while (i < count) {
    int r = Evaluate(conditions[i], values, valueCount);
    if (r < 0) return -1;
    lastHeld = r != 0;
    BYTE connector = conditions[i].connector;
    if (lastHeld) {
      ++held;
      if (EndsGroup(connector)) break;
      if (connector == 2) {
        // The alternatives after one that held need no look; the condition
        // that ends the run is skipped too unless it ends the group.
        size_t j = i + 1;
        while (j < count && conditions[j].connector == 2) ++j;
        // The run of alternatives was the last part of its group, so the group holds.
        if (j < count && EndsGroup(conditions[j].connector)) break;
        i = j + 1;
        continue;
      }
      ++i;
      continue;
    }
    // A failed alternative does not fail the group yet; the next one gets its chance.
    if (connector == 2) {
      ++i;
      continue;
    }
    // This group failed: start again after its end.
    held = 0;
    // The search begins at the failed condition itself, so one that ends its own group is not
    // mistaken for part of the next.
    size_t j = i;
    while (j < count && !EndsGroup(conditions[j].connector)) ++j;
    i = j < count ? j + 1 : i + 1;
  }
  if (lastHeld && held < 1) held = 1;
  return held;
}
