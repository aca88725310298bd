// Text placed in a rectangle or at a point with the context's colours and
// background mode: DrawTextW's lines, alignment, prefixes and measuring,
// and ExtTextOutW's opaque and clipped boxes. Glyphs come from the text
// layer (gdi_text.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "gdi/gdi_objects.h"
#include "gdi/printer_dc.h"
#include "kernel/nls_internal.h"
#include "platform/winerror.h"

namespace {

using namespace tavo::gdi;

// Breaks a string into lines, measures them in the context's font and paints them inside a
// rectangle or at a point. DrawTextA converts to UTF-16 and goes through DrawTextW, which takes
// the lock and calls DrawTextLocked; there Layout yields the Line records, Ellipsis may shorten
// them, and they are either measured into the rectangle or painted by DrawRun. ExtTextOutW has no
// layout step: it paints a single run, and passes printer contexts on before it takes the lock.
// The helpers expect the lock to be held. Both painting paths may narrow the context's clip and
// put it back before they return.
struct Line {
  std::u16string text;
  // Indexes the stripped text, not the raw string; -1 means nothing is underlined.
  int underline = -1;  // index of the character a prefix marked
  LONG width = 0;
};

LONG Width(Dc* dc, const std::u16string& text) {
  SIZE size{};
  TextExtentLocked(dc, reinterpret_cast<const WCHAR*>(text.data()), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The text's characters without their prefix marks, and the marked index.
std::u16string StripPrefixes(const std::u16string& in, UINT format, int* marked) {
  *marked = -1;
  if (format & DT_NOPREFIX) return in;
  std::u16string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // An ampersand vanishes and the character after it is kept: "&File" gives "File" with mark 0,
    // while "A&&B" gives "A&B" with no mark. The first mark wins, and DT_HIDEPREFIX drops the
    // ampersands without recording one.
    if (in[i] == u'&' && i + 1 < in.size()) {
      ++i;
      if (in[i] != u'&' && *marked < 0 && !(format & DT_HIDEPREFIX)) *marked = static_cast<int>(out.size());
    } else if (in[i] == u'&') {
      // A lone ampersand at the very end has nothing to mark and is dropped.
      continue;
    }
    out += in[i];
  }
  return out;
}

// Splits the raw text into paragraphs, wraps those to the limit if asked, and strips prefixes
// last, so a mark is an index within its own line. Empty text still gives one empty line.
std::vector<Line> Layout(Dc* dc, const std::u16string& raw, UINT format, LONG limit) {
  std::vector<std::u16string> paragraphs;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : raw)
      if (c != u'\r' && c != u'\n') one += c;
    paragraphs.push_back(one);
  } else {
    std::u16string cur;
    for (size_t i = 0; i < raw.size(); ++i) {
      // The CR of a CR LF pair is skipped so that the LF alone ends the paragraph; a CR on its own
      // ends one too.
      if (raw[i] == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n') continue;
      if (raw[i] == u'\n' || raw[i] == u'\r') {
        paragraphs.push_back(cur);
        cur.clear();
      } else {
        cur += raw[i];
      }
    }
    paragraphs.push_back(cur);
  }
  std::vector<Line> lines;
  for (const std::u16string& p : paragraphs) {
    // DT_SINGLELINE overrides DT_WORDBREAK.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      lines.push_back(Line{p, -1, 0});
      continue;
    }
    // Words go on a line while it fits; a word wider than the line stands alone.
    size_t start = 0;
    while (start <= p.size()) {
      // lastFit is the end of the longest run of words accepted so far; npos means that no word
      // has been taken yet.
      size_t end = start, lastFit = std::u16string::npos;
      while (end <= p.size()) {
        size_t next = p.find(u' ', end);
        if (next == std::u16string::npos) next = p.size();
        std::u16string candidate = p.substr(start, next - start);
        int marked;
        // Measured without prefix marks, since those are not drawn. The first word is accepted
        // whatever its width, which also guarantees progress. With "one two three" and room for
        // "one two", the ends tried are 3, 7 and 13; 13 is too wide, so the line ends at 7 and the
        // next starts at 8.
        if (Width(dc, StripPrefixes(candidate, format, &marked)) > limit && lastFit != std::u16string::npos) break;
        lastFit = next;
        end = next + 1;
        if (next == p.size()) break;
      }
      lines.push_back(Line{p.substr(start, lastFit - start), -1, 0});
      start = lastFit + 1;
      while (start < p.size() && p[start] == u' ') ++start;
      if (lastFit >= p.size()) break;
    }
  }
  for (Line& l : lines) {
    l.text = StripPrefixes(l.text, format, &l.underline);
    l.width = Width(dc, l.text);
  }
  return lines;
}

// Cuts characters off the end until the rest fits together with the dots. If nothing fits, the
// dots stand alone, even when they are wider than the limit.
void Ellipsis(Dc* dc, Line& l, LONG limit) {
  if (l.width <= limit) return;
  const std::u16string dots = u"...";
  std::u16string t = l.text;
  while (!t.empty() && Width(dc, t + dots) > limit) t.pop_back();
  l.text = t + dots;
  l.width = Width(dc, l.text);
  // The marked character was cut away, so its index would now point into the dots or past the end.
  if (l.underline >= static_cast<int>(t.size())) l.underline = -1;
}

// Draws one run with the background box when the mode is opaque, and the
// prefix underline; (x, y) logical top-left.
void DrawRun(Dc* dc, LONG x, LONG y, const Line& l, LONG height, LONG ascent) {
  // The box has to go down before the glyphs, or it would cover them.
  if (dc->s.bkMode == OPAQUE && l.width > 0) {
    Brush bk;
    bk.colour = dc->s.background;
    POINT a = ToDevice(dc, x, y);
    FillDevice(dc, RECT{a.x, a.y, a.x + l.width, a.y + height}, &bk);
  }
  DrawTextRunLocked(dc, x, y, reinterpret_cast<const WCHAR*>(l.text.data()), static_cast<int>(l.text.size()), nullptr);
  if (l.underline >= 0 && l.underline < static_cast<int>(l.text.size())) {
    // The underline spans the difference between the widths of the text before the marked
    // character and the text including it, one unit below the baseline.
    LONG from = Width(dc, l.text.substr(0, static_cast<size_t>(l.underline)));
    LONG to = Width(dc, l.text.substr(0, static_cast<size_t>(l.underline) + 1));
    POINT a = ToDevice(dc, x + from, y + ascent + 1);
    for (LONG i = 0; i < to - from; ++i) PlotDevice(dc, a.x + i, a.y, dc->s.text);
  }
}

// Returns the height of the laid out lines, or 0 when the font has no metrics. With DT_CALCRECT it
// changes the rectangle and paints nothing.
int DrawTextLocked(Dc* dc, const std::u16string& text, RECT* rect, UINT format) {
  LONG ascent = 0, descent = 0;
  bool underlined = false;
  if (!FontMetricsLocked(dc, &ascent, &descent, &underlined)) return 0;
  LONG lineHeight = ascent + descent;
  // The incoming width is the wrapping limit even under DT_CALCRECT, so the caller must set left
  // and right before measuring.
  LONG limit = rect->right - rect->left;
  std::vector<Line> lines = Layout(dc, text, format, limit);
  if (format & DT_END_ELLIPSIS)
    for (Line& l : lines) Ellipsis(dc, l, limit);
  LONG height = lineHeight * static_cast<LONG>(lines.size());
  if (format & DT_CALCRECT) {
    LONG widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    // The fitted rectangle keeps the edge or middle that the text is aligned to. Centred, 10 to
    // 110 with a widest line of 40 has its middle at 60 and becomes 40 to 80.
    if (format & DT_CENTER) {
      LONG mid = (rect->left + rect->right) / 2;
      rect->left = mid - widest / 2;
      rect->right = rect->left + widest;
    } else if (format & DT_RIGHT) {
      rect->left = rect->right - widest;
    } else {
      rect->right = rect->left + widest;
    }
    rect->bottom = rect->top + height;
    return static_cast<int>(height);
  }
  DcState keep = dc->s;
  if (!(format & DT_NOCLIP)) {
    POINT a = ToDevice(dc, rect->left, rect->top), b = ToDevice(dc, rect->right, rect->bottom);
    RECT r{a.x, a.y, b.x, b.y};
    // An existing clip can only be narrowed here, so text stays out of areas the context had
    // already excluded.
    if (dc->s.clipped) {
      r.left = std::max(r.left, dc->s.clip.left), r.top = std::max(r.top, dc->s.clip.top);
      r.right = std::min(r.right, dc->s.clip.right), r.bottom = std::min(r.bottom, dc->s.clip.bottom);
    }
    dc->s.clipped = true;
    dc->s.clip = r;
  }
  LONG y = rect->top;
  // Vertical alignment applies to single lines alone, and DT_BOTTOM wins over DT_VCENTER. In a
  // rectangle from 0 to 30 with a line height of 16, centring gives y 7 and bottom gives 14.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  for (const Line& l : lines) {
    LONG x = rect->left;
    // A line wider than the rectangle gives a negative offset and sticks out on both sides.
    if (format & DT_CENTER) x = rect->left + (limit - l.width) / 2;
    else if (format & DT_RIGHT) x = rect->right - l.width;
    DrawRun(dc, x, y, l, lineHeight, ascent);
    y += lineHeight;
  }
  // Just the clip fields are put back, not the whole saved state.
  dc->s.clipped = keep.clipped;
  dc->s.clip = keep.clip;
  return static_cast<int>(height);
}

}  // namespace

extern "C" {

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr || rect == nullptr || (text == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  // Any negative count means that the text ends at its first zero; otherwise zeros within the
  // count are kept.
  if (count < 0)
    while (text[n] != 0) ++n;
  else
    n = static_cast<size_t>(count);
  std::u16string s(reinterpret_cast<const char16_t*>(text), n);
  return DrawTextLocked(dc, s, rect, format);
}

// Takes no lock itself, because DrawTextW locks the same non-recursive mutex.
int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
  if (text == nullptr && count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string bytes = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
  std::u16string wide = tavo::nls::FromAnsi(bytes);
  // The converted length is passed on, as the byte count can differ from the number of UTF-16
  // units.
  return DrawTextW(hdc, reinterpret_cast<LPCWSTR>(wide.c_str()), static_cast<int>(wide.size()), rect, format);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  if (IsPrinterDc(hdc)) return PrinterText(hdc, x, y, options, rect, text, count, dx);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  LONG ascent = 0, descent = 0;
  bool underlined = false;
  if (dc == nullptr || (text == nullptr && count > 0) || !FontMetricsLocked(dc, &ascent, &descent, &underlined)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both options need a rectangle; dropping them here lets the code below dereference rect without
  // further checks.
  if ((options & (ETO_OPAQUE | ETO_CLIPPED)) != 0 && rect == nullptr) options &= ~static_cast<UINT>(ETO_OPAQUE | ETO_CLIPPED);
  if (dc->s.textAlign & TA_UPDATECP) x = dc->s.position.x, y = dc->s.position.y;
  std::u16string s(reinterpret_cast<const char16_t*>(text), count);
  LONG width = 0;
  // Caller-supplied advances replace the font's own, so alignment and the background box follow
  // their sum.
  if (dx != nullptr)
    for (UINT i = 0; i < count; ++i) width += dx[i];
  else
    width = Width(dc, s);
  // TA_CENTER contains the bit of TA_RIGHT, so the whole field is masked out and compared; testing
  // single bits would take centred text for right-aligned. TA_BASELINE and TA_BOTTOM overlap in
  // the same way.
  UINT h = dc->s.textAlign & TA_CENTER;
  if (h == TA_CENTER) x -= width / 2;
  else if (h == TA_RIGHT) x -= width;
  UINT v = dc->s.textAlign & TA_BASELINE;
  // From here on y is the top of the text, which is what the box and the run are placed by.
  if (v == TA_BASELINE) y -= ascent;
  else if (v == TA_BOTTOM) y -= ascent + descent;
  Brush bk;
  bk.colour = dc->s.background;
  if (options & ETO_OPAQUE) {
    POINT a = ToDevice(dc, rect->left, rect->top), b = ToDevice(dc, rect->right, rect->bottom);
    FillDevice(dc, RECT{a.x, a.y, b.x, b.y}, &bk);
  }
  DcState keep = dc->s;
  if (options & ETO_CLIPPED) {
    POINT a = ToDevice(dc, rect->left, rect->top), b = ToDevice(dc, rect->right, rect->bottom);
    RECT r{a.x, a.y, b.x, b.y};
    if (dc->s.clipped) {
      r.left = std::max(r.left, dc->s.clip.left), r.top = std::max(r.top, dc->s.clip.top);
      r.right = std::min(r.right, dc->s.clip.right), r.bottom = std::min(r.bottom, dc->s.clip.bottom);
    }
    dc->s.clipped = true;
    dc->s.clip = r;
  }
  // Runs after the clip is set, so with ETO_CLIPPED the text's own box stays inside the rectangle.
  if (dc->s.bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
    POINT a = ToDevice(dc, x, y);
    FillDevice(dc, RECT{a.x, a.y, a.x + width, a.y + ascent + descent}, &bk);
  }
  bool ok = DrawTextRunLocked(dc, x, y, text, static_cast<int>(count), dx);
  dc->s.clipped = keep.clipped;
  dc->s.clip = keep.clip;
  if (dc->s.textAlign & TA_UPDATECP) dc->s.position.x = x + width;
  return ok ? TRUE : FALSE;
}

}  // extern "C"
