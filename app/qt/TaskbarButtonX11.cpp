// On X11 the taskbar follows the window's _NET_WM_STATE: a window that
// carries _NET_WM_STATE_SKIP_TASKBAR gets no button.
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

std::vector<xcb_atom_t> StateAtoms(xcb_connection_t* connection, xcb_window_t window,
                                   xcb_atom_t state) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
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

class SkipTaskbarState : public QAbstractNativeEventFilter {
 public:
  explicit SkipTaskbarState(xcb_connection_t* connection)
      : connection_(connection),
        state_(InternAtom(connection, "_NET_WM_STATE")),
        skip_taskbar_(InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR")) {}

  void Request(QWidget* window, bool skip) {
    window_ = window;
    skip_ = skip;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (window->isVisible()) {
      AskWindowManager(id);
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
    if (type != "xcb_generic_event_t" || !skip_ || window_.isNull()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto id = static_cast<xcb_window_t>(window_->winId());
    switch (event->response_type & 0x7F) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->atom == state_ && notify->window == id && !window_->isVisible()) {
          SetOnUnmappedWindow(id);
          xcb_flush(connection_);
        }
        break;
      }
      case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == id) {
          AskWindowManager(id);
          xcb_flush(connection_);
        }
        break;
    }
    return false;
  }

 private:
  // A window manager reads an unmapped window's state as it maps it.
  void SetOnUnmappedWindow(xcb_window_t id) {
    std::vector<xcb_atom_t> atoms = StateAtoms(connection_, id, state_);
    const auto found = std::find(atoms.begin(), atoms.end(), skip_taskbar_);
    if ((found != atoms.end()) == skip_) return;
    if (skip_) {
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
    message.data.data32[0] = skip_ ? kNetWmStateAdd : kNetWmStateRemove;
    message.data.data32[1] = skip_taskbar_;
    message.data.data32[3] = kSourceApplication;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_send_event(connection_, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }

  xcb_connection_t* connection_;
  xcb_atom_t state_;
  xcb_atom_t skip_taskbar_;
  QPointer<QWidget> window_;
  bool skip_ = false;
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
