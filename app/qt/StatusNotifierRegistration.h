// Keeps the StatusNotifierItem listed by whichever StatusNotifierWatcher
// runs, however late it starts and however often it restarts, and tells
// whether a host is there to show the item.
#ifndef KESTRUNE_APP_QT_STATUSNOTIFIERREGISTRATION_H_
#define KESTRUNE_APP_QT_STATUSNOTIFIERREGISTRATION_H_

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QDBusError;
class QDBusPendingCall;

class TStatusNotifierRegistration : public QObject {
  Q_OBJECT

 public:
  TStatusNotifierRegistration(QDBusConnection bus, QString item_service, QObject* parent);

  // The watcher lists the item and a host has registered with it.
  bool Shown() const { return listed_ && host_registered_; }
  // Asks the watcher itself, not the last answer it gave.
  bool HostRegisteredNow() const;

 signals:
  void Changed();

 private slots:
  // The watcher's own signals, which only reach slots.
  void WatcherStateChanged();
  void ItemUnregistered(const QString& item);

 private:
  void Register();
  void ReadWatcher();
  void OnFailure(const QDBusError& error);
  void RetryLater();
  void Restart();
  void SetState(bool listed, bool host_registered);
  bool ListsItem(const QStringList& items) const;
  // Runs `done` with the reply of `call` unless the watcher has changed
  // since it was made.
  template <typename Done>
  void OnReply(const QDBusPendingCall& call, Done done);

  QDBusConnection bus_;
  const QString item_service_;
  QDBusServiceWatcher watcher_;
  QTimer retry_;
  int attempts_ = 0;
  unsigned generation_ = 0;
  bool listed_ = false;
  bool host_registered_ = false;
};

#endif  // KESTRUNE_APP_QT_STATUSNOTIFIERREGISTRATION_H_
