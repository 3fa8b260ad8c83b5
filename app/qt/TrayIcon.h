// The program's icon in the notification area, on whichever kind the
// desktop has.
#ifndef KESTRUNE_APP_QT_TRAYICON_H_
#define KESTRUNE_APP_QT_TRAYICON_H_

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include "app/FormRules.h"
#include "app/TrayState.h"

class QMenu;
class TStatusNotifierItem;
class TStatusNotifierRegistration;
class TXEmbedTray;

// The program's icon in whichever notification area the desktop has: a
// StatusNotifierItem on the session bus where a host shows such items, else
// an XEmbed icon docked in the X system tray. It appears as soon as a host
// of either kind exists, however late, and again after every restart of one
// and after the session bus itself went and came back. What shows where is
// the tray state's to decide; this object carries out its orders.
class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  TTrayIcon(const QIcon& icon, const QString& tool_tip, QMenu* menu, QObject* parent);

  // Shown by a host now, so that the window may hide into it.
  bool IsShown() const { return state_.Shown(); }
  // The title, and below it the state the window last gave.
  QString ToolTip() const { return tool_tip_whole_; }
  // `whole` is the title and `text` below it; a StatusNotifierItem host
  // shows the title of its own, and takes `text` alone.
  void SetToolTip(const QString& whole, const QString& text);
  QMenu* ContextMenu() const { return menu_; }
  // Opens the menu where the last input on the icon was.
  void PopUpMenu();

 signals:
  void ShownChanged(bool shown);
  void Activated(TTrayInput input);

 private slots:
  // The bus library's own signal that the connection broke.
  void BusDisconnected();

 private:
  void Handle(const TTrayEvent& event);
  void ConnectBus();
  void DropBus();
  void Input(TTrayInput input, QPoint at);

  const QIcon icon_;
  const QString tool_tip_;
  QString tool_tip_whole_;
  QString tool_tip_text_;
  QMenu* const menu_;
  TTrayState state_;
  QTimer retry_;
  QTimer reconnect_;
  // The current bus connection's name; empty while there is none.
  QString bus_name_;
  int connections_ = 0;
  TStatusNotifierItem* item_ = nullptr;
  TStatusNotifierRegistration* registration_ = nullptr;
  TXEmbedTray* xembed_ = nullptr;
  QPoint menu_position_;
};

#endif  // KESTRUNE_APP_QT_TRAYICON_H_
