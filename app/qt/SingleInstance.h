// One window program per user and display: a second start shows the running
// one's window and ends.
#ifndef KESTRUNE_APP_QT_SINGLEINSTANCE_H_
#define KESTRUNE_APP_QT_SINGLEINSTANCE_H_

#include <QLocalServer>
#include <QObject>
#include <QString>

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit TSingleInstance(QObject* parent = nullptr);

  // True when another instance runs for this user and display: it has been
  // asked to show its window, and this one should end. Otherwise this one
  // is the instance others ask from now on.
  bool AskRunningInstance();

 signals:
  void ShowRequested();

 private:
  const QString name_;
  QLocalServer server_;
};

#endif  // KESTRUNE_APP_QT_SINGLEINSTANCE_H_
