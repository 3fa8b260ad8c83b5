// On X11 the taskbar follows the window's _NET_WM_STATE: a window that
// carries _NET_WM_STATE_SKIP_TASKBAR gets no button.
//
// Some window managers (mutter, and so GNOME) take minimizing away from a
// window that skips the taskbar: such a window could never go into the
// tray. Where the window manager says so in _NET_WM_ALLOWED_ACTIONS, the
// window keeps its taskbar entry while it shows; hidden into the tray it
// has none anyway.
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/qt/Desktop.h"
#include "app/qt/XcbAtom.h"

namespace {

constexpr std::uint32_t kNetWmStateRemove = 0;
constexpr std::uint32_t kNetWmStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

// The atoms of a format-32 list property; none when it is not set.
std::vector<xcb_atom_t> AtomList(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_atom_t property) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (reply == nullptr) return {};
  std::vector<xcb_atom_t> atoms;
  if (reply->format == 32) {
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return atoms;
}

bool Contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

class SkipTaskbarState : public QAbstractNativeEventFilter {
 public:
  explicit SkipTaskbarState(xcb_connection_t* connection)
      : connection_(connection),
        root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root),
        state_(InternAtom(connection, "_NET_WM_STATE")),
        skip_taskbar_(InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR")),
        supported_(InternAtom(connection, "_NET_SUPPORTED")),
        allowed_actions_(InternAtom(connection, "_NET_WM_ALLOWED_ACTIONS")),
        minimize_(InternAtom(connection, "_NET_WM_ACTION_MINIMIZE")) {}

  void Request(QWidget* window, bool skip) {
    window_ = window;
    skip_ = skip;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (window->isVisible()) {
      AskWindowManager(id);
      CheckMinimizeAllowed(id);
    } else {
      SetOnUnmappedWindow(id);
    }
    xcb_flush(connection_);
  }

  // A window manager drops the state of a window it lets go of, and may do
  // so only after the window has asked for it again: ask once more then.
  // One that maps a window may also drop what the window asked for while
  // it was unmapped: ask it again once the window is mapped.
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
    if (type != "xcb_generic_event_t" || !Skip() || window_.isNull()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto id = static_cast<xcb_window_t>(window_->winId());
    switch (event->response_type & 0x7F) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window != id) break;
        if (notify->atom == state_ && !window_->isVisible()) {
          SetOnUnmappedWindow(id);
        } else if (notify->atom == state_ || notify->atom == allowed_actions_) {
          CheckMinimizeAllowed(id);
        }
        xcb_flush(connection_);
        break;
      }
      case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == id) {
          AskWindowManager(id);
          CheckMinimizeAllowed(id);
          xcb_flush(connection_);
        }
        break;
    }
    return false;
  }

 private:
  bool Skip() const { return skip_ && !minimize_taken_; }

  // A window manager reads an unmapped window's state as it maps it.
  void SetOnUnmappedWindow(xcb_window_t id) {
    std::vector<xcb_atom_t> atoms = AtomList(connection_, id, state_);
    const auto found = std::find(atoms.begin(), atoms.end(), skip_taskbar_);
    if ((found != atoms.end()) == Skip()) return;
    if (Skip()) {
      atoms.push_back(skip_taskbar_);
    } else {
      atoms.erase(found);
    }
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, state_, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
  }

  // A mapped window's state belongs to the window manager.
  void AskWindowManager(xcb_window_t id) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = state_;
    message.data.data32[0] = Skip() ? kNetWmStateAdd : kNetWmStateRemove;
    message.data.data32[1] = skip_taskbar_;
    message.data.data32[3] = kSourceApplication;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }

  // Decided once for the window manager: dropping the state gives
  // minimizing back, and asking for the state again would take it away
  // again, for ever. Only a window manager that keeps the allowed actions
  // says anything by leaving one out.
  void CheckMinimizeAllowed(xcb_window_t id) {
    if (!Skip() || !Mapped(id)) return;
    if (!Contains(AtomList(connection_, root_, supported_), allowed_actions_)) return;
    if (!Contains(AtomList(connection_, id, state_), skip_taskbar_)) return;
    const std::vector<xcb_atom_t> allowed = AtomList(connection_, id, allowed_actions_);
    // Not set yet: the window manager has not looked at the window.
    if (allowed.empty() || Contains(allowed, minimize_)) return;
    minimize_taken_ = true;
    AskWindowManager(id);
  }

  bool Mapped(xcb_window_t id) const {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, id), nullptr);
    if (attributes == nullptr) return false;
    const bool mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    return mapped;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t state_;
  xcb_atom_t skip_taskbar_;
  xcb_atom_t supported_;
  xcb_atom_t allowed_actions_;
  xcb_atom_t minimize_;
  QPointer<QWidget> window_;
  bool skip_ = false;
  // This window manager takes minimizing away from windows that skip the
  // taskbar.
  bool minimize_taken_ = false;
};

}  // namespace

void SetTaskbarButtonShown(QWidget* window, bool shown) {
  // Other platforms (offscreen, Wayland) have no taskbar we could ask.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* const connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  static SkipTaskbarState* const state = [connection] {
    auto* filter = new SkipTaskbarState(connection);
    QCoreApplication::instance()->installNativeEventFilter(filter);
    return filter;
  }();
  state->Request(window, !shown);
}
