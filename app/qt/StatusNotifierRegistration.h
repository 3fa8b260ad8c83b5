// Asks whichever StatusNotifierWatcher runs to list the StatusNotifierItem,
// and reports what the watcher says and does as tray events: whether it
// lists the item, whether a host has registered with it, and when a
// watcher starts or ends. When to ask is the tray state's to say.
#ifndef KESTRUNE_APP_QT_STATUSNOTIFIERREGISTRATION_H_
#define KESTRUNE_APP_QT_STATUSNOTIFIERREGISTRATION_H_

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/TrayState.h"

class QDBusError;
class QDBusPendingCall;

class TStatusNotifierRegistration : public QObject {
  Q_OBJECT

 public:
  TStatusNotifierRegistration(QDBusConnection bus, QString item_service, QObject* parent);

  // Asks the watcher to list the item, then reads it; nothing waits for
  // the answers, which come as events.
  void Register();

 signals:
  void Happened(TTrayEvent event);

 private slots:
  // The watcher's own signals, which only reach slots.
  void WatcherStateChanged();
  void ItemUnregistered(const QString& item);

 private:
  void ReadWatcher();
  void OnFailure(const QDBusError& error);
  bool ListsItem(const QStringList& items) const;
  // Runs `done` with the reply of `call` unless the watcher has changed
  // since it was made.
  template <typename Done>
  void OnReply(const QDBusPendingCall& call, Done done);

  QDBusConnection bus_;
  const QString item_service_;
  QDBusServiceWatcher watcher_;
  unsigned generation_ = 0;
};

#endif  // KESTRUNE_APP_QT_STATUSNOTIFIERREGISTRATION_H_
