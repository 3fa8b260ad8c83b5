#include "app/qt/TrayIcon.h"

#include <QCursor>
#include <QDBusConnection>
#include <QMenu>
#include <QMetaObject>
#include <chrono>

#include "app/qt/StatusNotifierItem.h"
#include "app/qt/StatusNotifierRegistration.h"
#include "app/qt/XEmbedTray.h"

namespace {

using TKind = TTrayEvent::TKind;

}  // namespace

TTrayIcon::TTrayIcon(const QIcon& icon, const QString& tool_tip, QMenu* menu, QObject* parent)
    : QObject(parent), icon_(icon), tool_tip_(tool_tip), tool_tip_whole_(tool_tip), menu_(menu) {
  retry_.setSingleShot(true);
  reconnect_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, [this] { Handle({TKind::kRetryDue}); });
  connect(&reconnect_, &QTimer::timeout, this, [this] { Handle({TKind::kReconnectDue}); });
  xembed_ = TXEmbedTray::Create(icon, tool_tip, this);
  if (xembed_ != nullptr) {
    connect(xembed_, &TXEmbedTray::HostChanged, this, [this] {
      Handle({TKind::kXTrayGone});
      if (xembed_->HostPresent()) Handle({TKind::kXTrayStarted});
    });
    connect(xembed_, &TXEmbedTray::DockChanged, this,
            [this](bool docked) { Handle({docked ? TKind::kDocked : TKind::kUndocked}); });
    connect(xembed_, &TXEmbedTray::Activated, this,
            [this](TTrayInput input) { Input(input, QCursor::pos()); });
  }
  // The bus first: an X tray waits for the watcher to say whether a host
  // would show the item instead.
  ConnectBus();
  if (xembed_ != nullptr && xembed_->HostPresent()) Handle({TKind::kXTrayStarted});
}

// Asked again while it is open, the menu stays where it is.
void TTrayIcon::PopUpMenu() {
  if (!menu_->isVisible()) menu_->popup(menu_position_);
}

void TTrayIcon::SetToolTip(const QString& whole, const QString& text) {
  tool_tip_whole_ = whole;
  tool_tip_text_ = text;
  if (item_ != nullptr) item_->SetToolTipText(text);
  if (xembed_ != nullptr) xembed_->SetToolTip(whole);
}

void TTrayIcon::Input(TTrayInput input, QPoint at) {
  menu_position_ = at;
  emit Activated(input);
}

void TTrayIcon::Handle(const TTrayEvent& event) {
  const TTrayOrders orders = state_.Handle(event, std::chrono::steady_clock::now());
  if (orders.reconnect_in) reconnect_.start(*orders.reconnect_in);
  if (orders.stop_retry) retry_.stop();
  if (orders.register_item && registration_ != nullptr) registration_->Register();
  if (orders.retry_in) retry_.start(*orders.retry_in);
  if (orders.dock && xembed_ != nullptr) xembed_->SetIconShown(*orders.dock);
  if (orders.shown) emit ShownChanged(*orders.shown);
  if (orders.connect_bus) ConnectBus();
}

void TTrayIcon::ConnectBus() {
  // A connection of our own, under a new name each time: Qt keeps a broken
  // connection under its name and never connects it again.
  bus_name_ = QStringLiteral("kestrune-tray-%1").arg(++connections_);
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, bus_name_);
  if (!bus.isConnected()) {
    DropBus();
    Handle({TKind::kBusConnectFailed});
    return;
  }
  item_ = new TStatusNotifierItem(bus, icon_, tool_tip_, menu_, this);
  item_->SetToolTipText(tool_tip_text_);
  registration_ = new TStatusNotifierRegistration(bus, item_->Service(), this);
  connect(item_, &TStatusNotifierItem::Activated, this, &TTrayIcon::Input);
  connect(registration_, &TStatusNotifierRegistration::Happened, this, &TTrayIcon::Handle);
  bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
              QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
              SLOT(BusDisconnected()));
  Handle({TKind::kBusConnected});
}

void TTrayIcon::DropBus() {
  delete registration_;
  registration_ = nullptr;
  delete item_;
  item_ = nullptr;
  QDBusConnection::disconnectFromBus(bus_name_);
  bus_name_.clear();
}

void TTrayIcon::BusDisconnected() {
  // The connection is let go of once its own dispatch is over; one that
  // is up is a newer one than the connection that broke.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (bus_name_.isEmpty() || QDBusConnection(bus_name_).isConnected()) return;
        DropBus();
        Handle({TKind::kBusLost});
      },
      Qt::QueuedConnection);
}
