// The window as it is designed, whatever toolkit draws it: its place and
// sizes in pixels at 96 pixels per inch, its colours, captions and menu.
// Both front ends build from this, and the tests and benches check against
// it (tests/support/kestrune_testing.py reads this file).
#ifndef KESTRUNE_APP_FORMDESIGN_H_
#define KESTRUNE_APP_FORMDESIGN_H_

#include <cstdint>

constexpr char kApplicationTitle[] = "Kestrune";
constexpr int kTimer1IntervalMs = 1000;

// The outer window's top-left corner; the size is the client area's, so
// that every toolkit and frame gives the log the same room.
constexpr int kFormLeft = 254;
constexpr int kFormTop = 189;
constexpr int kFormClientWidth = 591;
constexpr int kFormClientHeight = 192;
constexpr int kFormFontHeight = -11;

// The log fills the client area, silver on black, like a console.
constexpr std::uint32_t kMemo1TextRgb = 0xC0C0C0;
constexpr std::uint32_t kMemo1BackgroundRgb = 0x000000;
constexpr int kMemo1FontHeight = -12;

// The button keeps its distance from the top-left corner when the window
// is resized.
constexpr char kButton1Caption[] = "Update Now";
constexpr int kButton1Left = 8;
constexpr int kButton1Top = 160;
constexpr int kButton1Width = 75;
constexpr int kButton1Height = 25;

// The tray icon's menu, in order; Restore1 is its default item.
constexpr char kRestore1Caption[] = "Restore";
constexpr char kExit1Caption[] = "Exit";

constexpr std::uint8_t RedOf(std::uint32_t rgb) { return (rgb >> 16) & 0xFF; }
constexpr std::uint8_t GreenOf(std::uint32_t rgb) { return (rgb >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(std::uint32_t rgb) { return rgb & 0xFF; }

#endif  // KESTRUNE_APP_FORMDESIGN_H_
