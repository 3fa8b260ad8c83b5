/*
 * Follows the owner of the X system tray selection through native events and shows Qt's tray icon
 * there. The constructor listens on the root window, looks up and watches the present owner, and
 * then installs the object as an event filter. From then on tray announcements and the owner's
 * destruction lead to Follow, and a reparented icon window leads to Reparented; both queue their
 * signals until Qt has handled the event. The QSystemTrayIcon is made when first shown, and its
 * activations go out as TTrayInput values.
 */
#include "app/qt/XEmbedTray.h"

#include <QtGui/qguiapplication_platform.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "app/qt/XcbAtom.h"

namespace {

int DefaultScreen() {
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  // A null name means the DISPLAY variable, so ":0.1" gives screen 1 and the selection
  // _NET_SYSTEM_TRAY_S1. The call returns zero on failure, which leaves screen 0 and no host
  // string to free.
  if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) std::free(host);
  return screen;
}

xcb_window_t RootWindow(xcb_connection_t* connection, int screen) {
  xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Stops at the last root when the screen number is too high: screen 5 on a display with two
  // screens gives the second root.
  for (int i = 0; i < screen && roots.rem > 1; ++i) xcb_screen_next(&roots);
  return roots.data->root;
}

// The tray's own name for itself, one per screen.
std::string TraySelection() { return "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen()); }

// A tray that starts announces itself to whoever listens for structure
// changes on the root window; Qt's own mask there stays as it was.
void ListenOnRoot(xcb_connection_t* connection) {
  const xcb_window_t root = RootWindow(connection, DefaultScreen());
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, root), nullptr);
  if (attributes == nullptr) return;
  // Setting an event mask replaces the whole mask this connection has on the window, so the new
  // bit is joined to the bits already there.
  const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  if (mask != attributes->your_event_mask) {
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  }
  std::free(attributes);
}

}  // namespace

TXEmbedTray* TXEmbedTray::Create(const QIcon& icon, const QString& tool_tip, QObject* parent) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* const connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return nullptr;
  return new TXEmbedTray(connection, icon, tool_tip, parent);
}

TXEmbedTray::TXEmbedTray(xcb_connection_t* connection, const QIcon& icon, const QString& tool_tip,
                         QObject* parent)
    : QObject(parent),
      connection_(connection),
      root_(RootWindow(connection, DefaultScreen())),
      selection_(InternAtom(connection, TraySelection().c_str())),
      manager_(InternAtom(connection, "MANAGER")),
      tray_icon_(icon),
      tool_tip_(tool_tip) {
  // Listening comes before the lookup: a tray that starts earlier is found as the owner, one that
  // starts later announces itself. The other way round, one starting in between would be missed.
  ListenOnRoot(connection_);
  owner_ = Watch(CurrentOwner());
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TXEmbedTray::~TXEmbedTray() {
  // The application object may be gone before this one, and there is then nothing to remove the
  // filter from.
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
  }
}

void TXEmbedTray::SetIconShown(bool shown) {
  // Hiding before the first show makes no icon; the tool tip set meanwhile waits in tool_tip_.
  if (shown && icon_ == nullptr) {
    icon_ = new QSystemTrayIcon(tray_icon_, this);
    icon_->setToolTip(tool_tip_);
    connect(icon_, &QSystemTrayIcon::activated, this, &TXEmbedTray::IconActivated);
  }
  if (icon_ != nullptr) icon_->setVisible(shown);
}

void TXEmbedTray::SetToolTip(const QString& tool_tip) {
  tool_tip_ = tool_tip;
  if (icon_ != nullptr) icon_->setToolTip(tool_tip_);
}

xcb_window_t TXEmbedTray::CurrentOwner() const {
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
  // A failed request counts as no tray.
  if (reply == nullptr) return XCB_WINDOW_NONE;
  const xcb_window_t owner = reply->owner;
  std::free(reply);
  return owner;
}

xcb_window_t TXEmbedTray::Watch(xcb_window_t owner) const {
  // Listen for the owner's end first and ask again after: an owner that
  // went in between is then not taken for the tray.
  while (owner != XCB_WINDOW_NONE) {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The checked request waits for the server and takes the error itself, so a window that is
    // already gone raises none in Qt's event handling. The error is freed unread, because the
    // lookup below decides: if A has ended and B owns the selection, the loop goes round again to
    // watch B; if nobody does, it ends with none.
    std::free(xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                                 connection_, owner, XCB_CW_EVENT_MASK, &mask)));
    const xcb_window_t again = CurrentOwner();
    if (again == owner) break;
    owner = again;
  }
  return owner;
}

void TXEmbedTray::Follow(xcb_window_t announced) {
  const xcb_window_t owner = Watch(announced);
  // A repeated announcement of the same owner raises no signal. The new owner is stored at once
  // while HostChanged is queued, so after two quick changes both signals find HostPresent
  // answering for the latest.
  if (owner == owner_) return;
  owner_ = owner;
  // Qt's own tray code sees the event after this filter: act once it has.
  QMetaObject::invokeMethod(
      this, [this] { emit HostChanged(); }, Qt::QueuedConnection);
}

// The tray embeds an icon by making its window a child of one of its own;
// the X server hands the window back to the root when the tray ends. Qt's
// icon window is the one widget of its kind.
void TXEmbedTray::Reparented(xcb_window_t window, xcb_window_t parent) {
  const QWidget* widget = QWidget::find(static_cast<WId>(window));
  // QWidget::find knows only this process's widgets, so other programs' windows drop out here. The
  // class is matched by name because it is private to Qt.
  if (widget == nullptr || !widget->inherits("QSystemTrayIconSys")) return;
  const bool docked = parent != root_;
  QMetaObject::invokeMethod(
      this, [this, docked] { emit DockChanged(docked); }, Qt::QueuedConnection);
}

bool TXEmbedTray::nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks an event sent by another client, as tray announcements are: 161 & 0x7F is
  // 33, XCB_CLIENT_MESSAGE.
  switch (event->response_type & 0x7F) {
    case XCB_CLIENT_MESSAGE: {
      const auto* announced = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // Other selections have managers that announce themselves the same way; word 1 names the
      // selection and word 2 the owner's window.
      if (announced->type == manager_ && announced->format == 32 &&
          announced->data.data32[1] == selection_) {
        Follow(announced->data.data32[2]);
      }
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      const auto* reparented = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
      Reparented(reparented->window, reparented->parent);
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      // Another tray may hold the selection by now, so the owner is asked for rather than taken as
      // none.
      if (destroyed->window == owner_) Follow(CurrentOwner());
      break;
    }
    default:
      break;
  }
  // False lets Qt go on to handle the event, which its own tray code depends on.
  return false;
}

void TXEmbedTray::IconActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
      emit Activated(TTrayInput::kLeftDoubleClick);
      break;
    case QSystemTrayIcon::Trigger:
      emit Activated(TTrayInput::kLeftClick);
      break;
    case QSystemTrayIcon::Context:
      emit Activated(TTrayInput::kRightButtonUp);
      break;
    case QSystemTrayIcon::MiddleClick:
      emit Activated(TTrayInput::kSecondaryActivate);
      break;
    case QSystemTrayIcon::Unknown:
      break;
  }
}
