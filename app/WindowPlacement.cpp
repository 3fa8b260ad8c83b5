#include "app/WindowPlacement.h"

#include <algorithm>

TScreenRect FitIntoWorkArea(const TScreenRect& designed, const TScreenRect& work_area) {
  if (work_area.Width() <= 0 || work_area.Height() <= 0) return designed;
  const int width = std::min(designed.Width(), work_area.Width());
  const int height = std::min(designed.Height(), work_area.Height());
  // Moved no further than it takes to come inside: a window that fits
  // keeps its designed place.
  const int left = std::clamp(designed.left, work_area.left, work_area.right - width);
  const int top = std::clamp(designed.top, work_area.top, work_area.bottom - height);
  return {left, top, left + width, top + height};
}
