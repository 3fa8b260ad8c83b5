// What differs from one Linux desktop to the next, behind one seam: which
// display server Qt talks to, whether the window keeps a taskbar button, and
// which kind of notification area, if any, shows the tray icon.
#ifndef KESTRUNE_APP_QT_DESKTOP_H_
#define KESTRUNE_APP_QT_DESKTOP_H_

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include "app/FormRules.h"

class QMenu;
class QWidget;
class TStatusNotifierRegistration;
class TXEmbedTray;

// Asks Qt for X11 when an X server is reachable and the user has not chosen
// a platform: under Wayland only an X11 window can stay out of the taskbar,
// open where it was designed to and report its minimizing. Call before the
// application object is made.
void ChooseDisplayServer();

// Asks the desktop to show or leave out the taskbar button of `window`,
// whether it is shown yet or not. Does nothing where there is no taskbar to
// ask.
void SetTaskbarButtonShown(QWidget* window, bool shown);

// The program's icon in whichever notification area the desktop has: a
// StatusNotifierItem on the session bus where a host shows such items, else
// an XEmbed icon docked in the X system tray. It appears as soon as a host
// of either kind exists, however late, and again after every restart of one.
class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  TTrayIcon(const QIcon& icon, const QString& tool_tip, QMenu* menu, QObject* parent);

  // Shown by a host now, so that the window may hide into it.
  bool IsShown() const { return shown_; }
  QString ToolTip() const { return tool_tip_; }
  QMenu* ContextMenu() const { return menu_; }
  // Opens the menu where the last input on the icon was.
  void PopUpMenu();

 signals:
  void ShownChanged(bool shown);
  void Activated(TTrayInput input);

 private:
  void Update();
  void Input(TTrayInput input, QPoint at);

  const QString tool_tip_;
  QMenu* const menu_;
  TStatusNotifierRegistration* registration_ = nullptr;
  TXEmbedTray* xembed_ = nullptr;
  QPoint menu_position_;
  bool shown_ = false;
};

#endif  // KESTRUNE_APP_QT_DESKTOP_H_
