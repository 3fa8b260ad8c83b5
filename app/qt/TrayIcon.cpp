#include "app/qt/TrayIcon.h"

#include <QCursor>
#include <QDBusConnection>
#include <QMenu>

#include "app/qt/StatusNotifierItem.h"
#include "app/qt/StatusNotifierRegistration.h"
#include "app/qt/XEmbedTray.h"

TTrayIcon::TTrayIcon(const QIcon& icon, const QString& tool_tip, QMenu* menu, QObject* parent)
    : QObject(parent), tool_tip_(tool_tip), menu_(menu) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    item_ = new TStatusNotifierItem(bus, icon, tool_tip, menu, this);
    registration_ = new TStatusNotifierRegistration(bus, item_->Service(), this);
    connect(item_, &TStatusNotifierItem::Activated, this, &TTrayIcon::Input);
    connect(registration_, &TStatusNotifierRegistration::Changed, this, &TTrayIcon::Update);
  }
  xembed_ = TXEmbedTray::Create(icon, tool_tip, this);
  if (xembed_ != nullptr) {
    connect(xembed_, &TXEmbedTray::HostChanged, this, &TTrayIcon::Update);
    connect(xembed_, &TXEmbedTray::Activated, this,
            [this](TTrayInput input) { Input(input, QCursor::pos()); });
  }
  Update();
}

// Asked again while it is open, the menu stays where it is.
void TTrayIcon::PopUpMenu() {
  if (!menu_->isVisible()) menu_->popup(menu_position_);
}

QString TTrayIcon::ToolTip() const {
  return tool_tip_text_.isEmpty() ? tool_tip_ : tool_tip_ + QLatin1Char('\n') + tool_tip_text_;
}

void TTrayIcon::SetToolTipText(const QString& text) {
  tool_tip_text_ = text;
  if (item_ != nullptr) item_->SetToolTipText(text);
  if (xembed_ != nullptr) xembed_->SetToolTip(ToolTip());
}

void TTrayIcon::Input(TTrayInput input, QPoint at) {
  menu_position_ = at;
  emit Activated(input);
}

// One icon at a time, and the StatusNotifierItem where a host shows one: its
// host reports the user's click as an activation, which a docked icon cannot
// tell from the first click of a double click.
void TTrayIcon::Update() {
  const bool on_bus = registration_ != nullptr && registration_->Shown();
  if (xembed_ != nullptr) {
    bool docked = xembed_->HostPresent() && !on_bus;
    // Qt's icon goes to the bus too if made while a host is registered
    // there; ours will be listed soon then.
    if (docked && !xembed_->IconMade() && registration_ != nullptr) {
      docked = !registration_->HostRegisteredNow();
    }
    xembed_->SetIconShown(docked);
  }
  const bool shown = on_bus || (xembed_ != nullptr && xembed_->IconShown());
  if (shown == shown_) return;
  shown_ = shown;
  emit ShownChanged(shown);
}
