// The rows of a list box or of a combo box's list: text and item data,
// kept sorted when the control asks for it, and found by prefix or whole
// text without regard to case, as the system compares them.
#pragma once
#include <string>
#include <vector>

#include "platform/winuser.h"

namespace tavo::controls {

struct ListItem {
  std::u16string text;
  ULONG_PTR data = 0;
  bool selected = false;  // multiple-selection lists
};

class ItemList {
 public:
  // Index of the new row, or -1 when index is past the end.
  int Add(const std::u16string& text, ULONG_PTR data, bool sorted);
  int Insert(int index, const std::u16string& text, ULONG_PTR data);
  // Rows left, or -1 for a bad index.
  int Delete(int index);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  ListItem& At(int index) { return items_[static_cast<size_t>(index)]; }
  const ListItem& At(int index) const { return items_[static_cast<size_t>(index)]; }
  // The first row after start (wrapping; start -1 searches from the top)
  // whose text begins with (or, exact, equals) text; -1 when none.
  int Find(int start, const std::u16string& text, bool exact) const;

  // The row questions list and combo boxes answer alike, for row index:
  // its text copied to lParam's buffer (or, rows of data alone, the data),
  // the text's length, its item data, or lParam stored as its data (TRUE).
  // `hasStrings`: the rows hold text; `error`: the control's LB_ERR/CB_ERR,
  // answered for a bad index.
  enum class Ask { Text, TextLength, GetData, SetData };
  LRESULT Answer(Ask ask, int index, bool hasStrings, LPARAM lParam, LRESULT error);

 private:
  std::vector<ListItem> items_;
};

// Case-insensitive comparison of two texts (ASCII and Latin-1 letters).
int CompareNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace tavo::controls
