// Where the window opens, as a table of designed rectangles and work areas.
#include <gtest/gtest.h>

#include <string>

#include "app/WindowPlacement.h"

namespace {

// One row of the table: the rectangle asked for, the area available and the rectangle that has to
// come out. Right and bottom are edges, not sizes.
struct PlacementCase {
  const char* name;
  TScreenRect designed;
  TScreenRect work_area;
  TScreenRect expected;
};

// The window at its designed place, 254,189, with the frame a 96 and a
// 192 pixels-per-inch system give its client area.
constexpr TScreenRect kAt96{254, 189, 254 + 607, 189 + 231};
// This one is 1198 wide, more than the 1024 of the common work area, so it serves as the case that
// has to shrink.
constexpr TScreenRect kAt192{254, 189, 254 + 1198, 189 + 443};

// A window that fits keeps its size and moves only as far as needed: a right edge of 861 in an
// area ending at 800 is 61 too far, so left goes from 254 to 193. A side longer than the area
// takes the area's full length, while the other side is treated on its own.
const PlacementCase kCases[] = {
    {"FitsAndStays", kAt96, {0, 0, 1024, 768}, kAt96},
    {"FitsExactlyAndStays", {0, 0, 1024, 728}, {0, 0, 1024, 728}, {0, 0, 1024, 728}},
    {"FitsOnASecondMonitorAndStays",
     {1300, 100, 1900, 300},
     {1280, 0, 2560, 1024},
     {1300, 100, 1900, 300}},
    {"TooFarRightMovesLeft", kAt96, {0, 0, 800, 600}, {193, 189, 800, 420}},
    {"BelowAPanelMovesUp", {254, 500, 861, 731}, {0, 0, 1024, 720}, {254, 489, 861, 720}},
    {"AboveTheWorkAreaMovesDown", {254, 10, 861, 241}, {0, 32, 1024, 768}, {254, 32, 861, 263}},
    {"LeftOfTheWorkAreaMovesRight", {-300, 189, 307, 420}, {48, 0, 1024, 768}, {48, 189, 655, 420}},
    {"WiderThanTheWorkAreaShrinksToIt", kAt192, {0, 0, 1024, 768}, {0, 189, 1024, 632}},
    {"TallerThanTheWorkAreaShrinksToIt",
     {254, 189, 861, 1389},
     {0, 0, 1024, 728},
     {254, 0, 861, 728}},
    {"BothWaysTooBigFillsTheWorkArea",
     {254, 189, 2254, 1389},
     {0, 32, 800, 600},
     {0, 32, 800, 600}},
    {"EmptyWorkAreaLeavesTheDesign", kAt96, {0, 0, 0, 0}, kAt96},
    {"InvertedWorkAreaLeavesTheDesign", kAt96, {800, 600, 0, 0}, kAt96},
};

class WindowPlacementTest : public testing::TestWithParam<PlacementCase> {};

// The edges are compared one by one so that a failure tells which of them is off.
TEST_P(WindowPlacementTest, FitsIntoTheWorkArea) {
  const PlacementCase& c = GetParam();
  const TScreenRect placed = FitIntoWorkArea(c.designed, c.work_area);
  EXPECT_EQ(placed.left, c.expected.left);
  EXPECT_EQ(placed.top, c.expected.top);
  EXPECT_EQ(placed.right, c.expected.right);
  EXPECT_EQ(placed.bottom, c.expected.bottom);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlacementTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlacementCase>& info) {
                           // GoogleTest builds the test's name from this, so case names have to be
                           // unique and free of blanks and punctuation.
                           return std::string(info.param.name);
                         });

}  // namespace
