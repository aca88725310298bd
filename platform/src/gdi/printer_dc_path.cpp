// Paths and the curved shapes of printer contexts: BeginPath..EndPath
// gathers the figures the shape calls make, in device 28.4 units, and the
// three path calls hand them to the driver; round rectangles, arcs, chords
// and pies are made of cubic Beziers as GDI flattens them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gdi/printer_dc_internal.h"
#include "platform/winerror.h"

namespace tavo::gdi {

namespace {

// One figure of lines and Beziers, built in device pixels.
class Figure {
 public:
  // Has to come first: Line, Curve and End all work on the last run and need one to exist.
  void Start(double x, double y) {
    PathRun r;
    r.flags = PD_BEGINSUBPATH;
    r.points.push_back(Fix(x, y));
    runs_.push_back(r);
  }
  // The Bezier flag covers a whole run, so a line after curves opens a fresh run, which continues
  // the same figure.
  void Line(double x, double y) {
    if (runs_.back().flags & PD_BEZIERS) runs_.push_back(PathRun{});
    runs_.back().points.push_back(Fix(x, y));
  }
  void Curve(double x1, double y1, double x2, double y2, double x, double y) {
    PathRun& last = runs_.back();
    // A figure's start point may begin its first run of curves.
    if ((last.flags & PD_BEZIERS) == 0 && !(last.flags & PD_BEGINSUBPATH && last.points.size() == 1))
      runs_.push_back(PathRun{PD_BEZIERS, {}});
    // The run is fetched again because the push_back above may reallocate the vector and leave
    // last dangling.
    runs_.back().flags |= PD_BEZIERS;
    for (const POINT p : {Fix(x1, y1), Fix(x2, y2), Fix(x, y)}) runs_.back().points.push_back(p);
  }
  // The quarter (or smaller) turn of the ellipse about (cx, cy) from
  // parameter t to t + d, t counter-clockwise on the page.
  void Turn(double cx, double cy, double rx, double ry, double t, double d) {
    // The control points lie on the tangents at both ends, at k times the derivative there. For a
    // quarter turn, d = pi/2, k is 4/3 * tan(pi/8), about 0.5523. A negative d gives a negative k,
    // so the same formula serves clockwise turns.
    const double k = 4.0 / 3.0 * std::tan(d / 4);
    auto px = [&](double a) { return cx + rx * std::cos(a); };
    auto py = [&](double a) { return cy - ry * std::sin(a); };
    const double e = t + d;
    Curve(px(t) - k * rx * std::sin(t), py(t) - k * ry * std::cos(t), px(e) + k * rx * std::sin(e),
          py(e) + k * ry * std::cos(e), px(e), py(e));
  }
  // Moves the runs out, so it is the last call on a figure.
  std::vector<PathRun> End(bool close) {
    runs_.back().flags |= PD_ENDSUBPATH | (close ? PD_CLOSEFIGURE : 0);
    return std::move(runs_);
  }

 private:
  // Pixels to 28.4 fixed point, rounded to the nearest sixteenth: 10.5 becomes 168.
  static POINT Fix(double x, double y) {
    return POINT{static_cast<LONG>(std::lround(x * 16)), static_cast<LONG>(std::lround(y * 16))};
  }
  std::vector<PathRun> runs_;
};

// The device offset and arc direction of a printer context; false for any
// other context (ERROR_NOT_SUPPORTED) or handle (ERROR_INVALID_HANDLE).
bool PrinterState(HDC hdc, POINT* offset, int* direction) {
  // The lock is held only while the state is copied; callers paint after it is released, using
  // this snapshot of offset and direction.
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (dc->printer == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  *offset = ToDevice(dc, 0, 0);
  if (direction != nullptr) *direction = dc->s.arcDirection;
  return true;
}

enum class ArcKind { kArc, kChord, kPie };

BOOL ArcShape(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye, ArcKind kind) {
  POINT o{};
  int direction = AD_COUNTERCLOCKWISE;
  if (!PrinterState(hdc, &o, &direction)) return FALSE;
  const double l = std::min(left, right) + o.x, r = std::max(left, right) + o.x;
  const double t = std::min(top, bottom) + o.y, b = std::max(top, bottom) + o.y;
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx <= 0 || ry <= 0) return TRUE;  // nothing to draw
  // Dividing by the radii maps the ellipse to a unit circle, so the result is the ellipse's
  // parameter rather than the true page angle. The radial point may lie anywhere, as only its
  // direction counts. Page y grows downwards, hence the minus sign.
  auto angle = [&](double x, double y) { return std::atan2(-(y + o.y - cy) / ry, (x + o.x - cx) / rx); };
  const double a0 = angle(xs, ys), a1 = angle(xe, ye);
  const double full = 2 * M_PI;
  // Adding two full turns keeps the fmod argument positive, as atan2 differences stay within one
  // turn. From 350 to 10 degrees counter-clockwise gives 20; clockwise gives -340.
  double sweep = direction == AD_CLOCKWISE ? -std::fmod(a0 - a1 + 2 * full, full) : std::fmod(a1 - a0 + 2 * full, full);
  // Start and end in the same direction mean the whole ellipse, not an empty arc.
  if (std::fabs(sweep) < 1e-9) sweep = direction == AD_CLOCKWISE ? -full : full;
  // One Bezier spans at most a quarter turn: 100 degrees become two pieces of 50, a full ellipse
  // four of 90. The small subtraction stops rounding noise from adding a fifth piece to an exact
  // full turn.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  const double d = sweep / n;
  Figure f;
  // A pie runs from the centre to the arc's start, and closing the figure draws the second radius.
  // A chord starts on the arc, so closing it draws the straight edge; an arc stays open and
  // unfilled.
  if (kind == ArcKind::kPie) {
    f.Start(cx, cy);
    f.Line(cx + rx * std::cos(a0), cy - ry * std::sin(a0));
  } else {
    f.Start(cx + rx * std::cos(a0), cy - ry * std::sin(a0));
  }
  for (int i = 0; i < n; ++i) f.Turn(cx, cy, rx, ry, a0 + i * d, d);
  return PrinterPaintFigures(hdc, f.End(kind != ArcKind::kArc), 0, kind != ArcKind::kArc);
}

// The caller must hold Lock(). For a dead handle *out is null and the error is already set, so
// callers test the pointer before setting an error of their own.
DcPath::Stage PathStateOf(HDC hdc, Dc** out) {
  Dc* dc = Live<Dc>(hdc, kDc);
  *out = dc;
  if (dc == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return DcPath::kNone;
  }
  return dc->path.state;
}

// The closed path taken out of the context for one of the path calls.
bool TakePath(HDC hdc, std::vector<PathRun>* runs) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = nullptr;
  if (PathStateOf(hdc, &dc) != DcPath::kClosed) {
    if (dc != nullptr) SetLastError(ERROR_CAN_NOT_COMPLETE);
    return false;
  }
  *runs = std::move(dc->path.runs);
  // The path is used up here, before any painting, so it is gone even when the driver call fails
  // later.
  dc->path = DcPath{};
  return true;
}

// TakePath releases the lock before the driver is called. An empty closed path succeeds without
// reaching the driver.
BOOL PaintPath(HDC hdc, bool stroke, bool fill) {
  std::vector<PathRun> runs;
  if (!TakePath(hdc, &runs)) return FALSE;
  if (runs.empty()) return TRUE;
  return PrinterPaintPath(hdc, runs, stroke, fill);
}

}  // namespace

// Ends the figure under construction without closing it, so the next line begins a new one. Does
// nothing unless a path is open and has runs. Like the other Locked functions, it relies on the
// caller holding Lock().
void PathMoveLocked(Dc* dc) {
  if (dc->path.state == DcPath::kOpen && !dc->path.runs.empty()) dc->path.runs.back().flags |= PD_ENDSUBPATH;
}

// The added runs carry their own begin and end flags, so a figure still in progress must be ended
// first or the two would run together.
void PathAddFiguresLocked(Dc* dc, const std::vector<PathRun>& runs) {
  PathMoveLocked(dc);
  dc->path.runs.insert(dc->path.runs.end(), runs.begin(), runs.end());
}

// Takes device pixels and scales them by 16. While a figure is in progress only the end point is
// added and from is ignored; after an ended figure, or in an empty path, from becomes the start
// point. Lines from (0,0) to (10,0) and on to (10,5) give one run: (0,0), (160,0), (160,80).
void PathLineToLocked(Dc* dc, POINT from, POINT to) {
  std::vector<PathRun>& runs = dc->path.runs;
  const POINT end{to.x * 16, to.y * 16};
  if (!runs.empty() && (runs.back().flags & PD_ENDSUBPATH) == 0) {
    if (runs.back().flags & PD_BEZIERS) runs.push_back(PathRun{});
    runs.back().points.push_back(end);
    return;
  }
  runs.push_back(PathRun{PD_BEGINSUBPATH, {POINT{from.x * 16, from.y * 16}, end}});
}

}  // namespace tavo::gdi

using namespace tavo::gdi;

extern "C" {

BOOL BeginPath(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = nullptr;
  PathStateOf(hdc, &dc);
  if (dc == nullptr) return FALSE;
  if (dc->printer == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Any earlier path, open or closed, is discarded.
  dc->path = DcPath{};
  dc->path.state = DcPath::kOpen;
  return TRUE;
}

BOOL EndPath(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = nullptr;
  if (PathStateOf(hdc, &dc) != DcPath::kOpen) {
    if (dc != nullptr) SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  // Must precede the state change, because PathMoveLocked acts only on an open path.
  PathMoveLocked(dc);
  dc->path.state = DcPath::kClosed;
  return TRUE;
}

// Succeeds in any path state, even when there is nothing to drop.
BOOL AbortPath(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = nullptr;
  PathStateOf(hdc, &dc);
  if (dc == nullptr) return FALSE;
  dc->path = DcPath{};
  return TRUE;
}

BOOL CloseFigure(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = nullptr;
  // There must be a figure in progress; one that is already ended cannot be closed afterwards.
  if (PathStateOf(hdc, &dc) != DcPath::kOpen || dc->path.runs.empty() ||
      (dc->path.runs.back().flags & PD_ENDSUBPATH) != 0) {
    if (dc != nullptr) SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  dc->path.runs.back().flags |= PD_ENDSUBPATH | PD_CLOSEFIGURE;
  return TRUE;
}

BOOL StrokePath(HDC hdc) { return PaintPath(hdc, true, false); }
BOOL FillPath(HDC hdc) { return PaintPath(hdc, false, true); }
BOOL StrokeAndFillPath(HDC hdc) { return PaintPath(hdc, true, true); }

// Returns the previous mode; 0 is left to mean failure. An invalid mode leaves the setting
// unchanged.
int SetPolyFillMode(HDC hdc, int mode) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr || (mode != ALTERNATE && mode != WINDING)) {
    SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = dc->s.polyFillMode;
  dc->s.polyFillMode = mode;
  return previous;
}

int GetPolyFillMode(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  return dc != nullptr ? dc->s.polyFillMode : 0;
}

int SetArcDirection(HDC hdc, int direction) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr || (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE)) {
    SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = dc->s.arcDirection;
  dc->s.arcDirection = direction;
  return previous;
}

int GetArcDirection(HDC hdc) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = Live<Dc>(hdc, kDc);
  return dc != nullptr ? dc->s.arcDirection : 0;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  POINT o{};
  if (!PrinterState(hdc, &o, nullptr)) return FALSE;
  const double l = std::min(left, right) + o.x, r = std::max(left, right) + o.x;
  const double t = std::min(top, bottom) + o.y, b = std::max(top, bottom) + o.y;
  // The corner ellipse is limited to the rectangle, so opposite corners meet at most in the
  // middle: on a 100 wide shape, width 40 gives radius 20 and width 300 gives 50.
  const double rw = std::min<double>(std::abs(width), r - l) / 2, rh = std::min<double>(std::abs(height), b - t) / 2;
  // Without a corner radius this is a plain rectangle; it is passed the caller's coordinates, not
  // the shifted ones.
  if (rw <= 0 || rh <= 0) return Rectangle(hdc, left, top, right, bottom);
  // Counter-clockwise from the top edge's right end, as the ellipse runs.
  const double q = M_PI / 2;
  Figure f;
  // Turn adds no start point, so each Line must end exactly where the next turn begins. The last
  // turn arrives back at this point.
  f.Start(r - rw, t);
  f.Line(l + rw, t);
  f.Turn(l + rw, t + rh, rw, rh, q, q);
  f.Line(l, b - rh);
  f.Turn(l + rw, b - rh, rw, rh, 2 * q, q);
  f.Line(r - rw, b);
  f.Turn(r - rw, b - rh, rw, rh, 3 * q, q);
  f.Line(r, t + rh);
  f.Turn(r - rw, t + rh, rw, rh, 0, q);
  return PrinterPaintFigures(hdc, f.End(true), PO_BEZIERS, true);
}

BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  return ArcShape(hdc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::kArc);
}

BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  return ArcShape(hdc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::kChord);
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  return ArcShape(hdc, left, top, right, bottom, xs, ys, xe, ye, ArcKind::kPie);
}

BOOL PolyBezier(HDC hdc, const POINT* points, DWORD count) {
  // A chain needs one start point and three more per curve: 4, 7, 10 and so on. Testing for fewer
  // than 4 first also keeps count - 1 from wrapping at zero.
  if (points == nullptr || count < 4 || (count - 1) % 3 != 0 || count > (1u << 24)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT o{};
  if (!PrinterState(hdc, &o, nullptr)) return FALSE;
  PathRun run;
  // The whole chain is one figure in a single run, so it both begins and ends here.
  run.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_BEZIERS;
  for (DWORD i = 0; i < count; ++i) run.points.push_back(POINT{(points[i].x + o.x) * 16, (points[i].y + o.y) * 16});
  return PrinterPaintFigures(hdc, {run}, PO_BEZIERS, false);
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons) {
  POINT o{};
  // Serves only as the check of the handle; the points are passed on without the offset.
  if (!PrinterState(hdc, &o, nullptr)) return FALSE;
  return PrinterPolyPolygon(hdc, points, counts, polygons);
}

}  // extern "C"
