// Where the window opens: at its designed place when it fits there, else
// moved, and only then shrunk, into the work area of its monitor (the
// screen less the taskbars and panels), whatever toolkit measures the two.
#ifndef KESTRUNE_APP_WINDOWPLACEMENT_H_
#define KESTRUNE_APP_WINDOWPLACEMENT_H_

// A rectangle in screen pixels; right and bottom lie just outside it.
struct TScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const TScreenRect&) const = default;
};

// The window's outer rectangle, frame included, for the one it is designed
// to have. A work area with no room at all leaves the design as it is.
TScreenRect FitIntoWorkArea(const TScreenRect& designed, const TScreenRect& work_area);

#endif  // KESTRUNE_APP_WINDOWPLACEMENT_H_
