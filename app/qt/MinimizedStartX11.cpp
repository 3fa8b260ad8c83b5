// On X11 a window's start state is in its WM_HINTS (ICCCM 4.1.2.4): the
// window manager maps a window whose hints ask for the iconic state
// minimized.
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/qt/Desktop.h"

namespace {

// The fields of WM_HINTS, as 32-bit items.
constexpr std::size_t kHintsItems = 9;
// Positions in the array of items, not byte offsets; kStateHint is a bit within the flags item.
constexpr std::size_t kFlags = 0;
constexpr std::size_t kInitialState = 2;
constexpr std::uint32_t kStateHint = 1u << 1;
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

}  // namespace

// Changes only the start state and writes the other hints back as read. It does nothing on other
// platforms or for a visible window, whose mapping is already past.
void ClearMinimizedStart(QWidget* window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || window->isVisible()) return;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* const connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  // Waits for the server's answer. The reply belongs to the caller, hence the free below.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintsItems),
      nullptr);
  if (reply == nullptr) return;
  std::array<std::uint32_t, kHintsItems> hints{};
  // Nine items of 4 bytes make 36; a shorter or missing property is left as it is.
  const bool complete = reply->format == 32 &&
                        xcb_get_property_value_length(reply) == static_cast<int>(sizeof(hints));
  if (complete) std::memcpy(hints.data(), xcb_get_property_value(reply), sizeof(hints));
  std::free(reply);
  // The state counts only if its flag is set: flags of 3 include bit value 2, flags of 1 do not.
  if (!complete || (hints[kFlags] & kStateHint) == 0 || hints[kInitialState] != kIconicState) {
    return;
  }
  hints[kInitialState] = kNormalState;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                      32, kHintsItems, hints.data());
  // xcb buffers requests; this sends the change now.
  xcb_flush(connection);
}
