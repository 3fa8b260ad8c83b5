// The tray icon in the X system tray (the XEmbed protocol: trayer, stalonetray,
// older panels), and a watch on whether such a tray exists: the owner of the
// _NET_SYSTEM_TRAY_S0 selection, followed through the X connection Qt has.
#ifndef KESTRUNE_APP_QT_XEMBEDTRAY_H_
#define KESTRUNE_APP_QT_XEMBEDTRAY_H_

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include "app/FormRules.h"

class TXEmbedTray : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  // None where Qt does not draw through X11.
  static TXEmbedTray* Create(const QIcon& icon, const QString& tool_tip, QObject* parent);
  ~TXEmbedTray() override;

  bool HostPresent() const { return owner_ != XCB_WINDOW_NONE; }
  // Makes Qt's icon on first use. Qt then decides, once for the whole
  // process, to put all its icons on the session bus if a StatusNotifierItem
  // host is registered: make it only while none is.
  void SetIconShown(bool shown);
  void SetToolTip(const QString& tool_tip);

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 signals:
  // The tray's owner changed: a tray started, ended or replaced another.
  void HostChanged();
  // The tray embedded the icon, or let it go: only then is it seen.
  void DockChanged(bool docked);
  void Activated(TTrayInput input);

 private:
  TXEmbedTray(xcb_connection_t* connection, const QIcon& icon, const QString& tool_tip,
              QObject* parent);
  xcb_window_t CurrentOwner() const;
  xcb_window_t Watch(xcb_window_t owner) const;
  void Follow(xcb_window_t announced);
  void IconActivated(QSystemTrayIcon::ActivationReason reason);

  void Reparented(xcb_window_t window, xcb_window_t parent);

  xcb_connection_t* const connection_;
  const xcb_window_t root_;
  const xcb_atom_t selection_;
  const xcb_atom_t manager_;
  const QIcon tray_icon_;
  QString tool_tip_;
  xcb_window_t owner_ = XCB_WINDOW_NONE;
  QSystemTrayIcon* icon_ = nullptr;
};

#endif  // KESTRUNE_APP_QT_XEMBEDTRAY_H_
