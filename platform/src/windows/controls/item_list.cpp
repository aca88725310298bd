// Rows of list and combo boxes.
#include "windows/controls/item_list.h"

#include <algorithm>
#include <cstring>

namespace tavo::controls {
namespace {
// Stores the rows of list and combo boxes in a vector and does the ordering, searching and copying
// for them. Sorted adding and searching both rest on CompareNoCase, which folds each unit through
// Fold, so they agree on what counts as equal. Row numbers are vector positions: an insertion or
// deletion shifts the rows behind it, and the calling control must adjust the indexes it keeps.
char16_t Fold(char16_t c) {
  // 0xD7 is the multiplication sign, which has no lower case.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}
}  // namespace

int CompareNoCase(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text begins the other, the shorter sorts first.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int ItemList::Add(const std::u16string& text, ULONG_PTR data, bool sorted) {
  size_t at = items_.size();
  if (sorted) {
    // Stops at the first greater row, so equal texts keep their order of arrival. The rows must
    // already be sorted.
    at = 0;
    while (at < items_.size() && CompareNoCase(items_[at].text, text) <= 0) ++at;
  }
  items_.insert(items_.begin() + static_cast<ptrdiff_t>(at), ListItem{text, data, false});
  return static_cast<int>(at);
}

int ItemList::Insert(int index, const std::u16string& text, ULONG_PTR data) {
  if (index < 0) index = Count();
  if (index > Count()) return -1;
  items_.insert(items_.begin() + index, ListItem{text, data, false});
  return index;
}

int ItemList::Delete(int index) {
  if (!Valid(index)) return -1;
  items_.erase(items_.begin() + index);
  return Count();
}

int ItemList::Find(int start, const std::u16string& text, bool exact) const {
  int n = Count();
  if (n == 0) return -1;
  if (start < -1 || start >= n) start = -1;
  for (int k = 1; k <= n; ++k) {
    // Row start comes last: with 3 rows and start 1 the order is 2, 0, 1.
    int i = (start + k) % n;
    const std::u16string& t = items_[static_cast<size_t>(i)].text;
    if (exact ? CompareNoCase(t, text) == 0
              : t.size() >= text.size() && CompareNoCase(t.substr(0, text.size()), text) == 0)
      return i;
  }
  return -1;
}

LRESULT ItemList::Answer(Ask ask, int index, bool hasStrings, LPARAM lParam, LRESULT error) {
  if (!Valid(index)) return error;
  ListItem& item = At(index);
  switch (ask) {
    case Ask::Text:
      if (!hasStrings) {
        if (lParam != 0) std::memcpy(reinterpret_cast<void*>(lParam), &item.data, sizeof item.data);
        return sizeof item.data;
      }
      if (lParam != 0) {
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        // The caller's buffer must hold the text and a terminator, one unit more than TextLength
        // answers.
        std::copy(item.text.begin(), item.text.end(), out);
        out[item.text.size()] = 0;
      }
      return static_cast<LRESULT>(item.text.size());
    case Ask::TextLength:
      return hasStrings ? static_cast<LRESULT>(item.text.size()) : sizeof(ULONG_PTR);
    case Ask::GetData:
      return static_cast<LRESULT>(item.data);
    case Ask::SetData:
      item.data = static_cast<ULONG_PTR>(lParam);
      return TRUE;
  }
  return error;
}

}  // namespace tavo::controls
