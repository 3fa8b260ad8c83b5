// The program's only window: the log, the "Update Now" button, the start
// timer, and the tray icon with its menu.
#ifndef KESTRUNE_APP_MAINFORM_H_
#define KESTRUNE_APP_MAINFORM_H_

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "app/MemoLog.h"

class TfrmKestrune : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmKestrune(QWidget* parent = nullptr);

  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QTimer Timer1;
  QMenu* PopupMenu1;
  QAction* Restore1;
  QAction* Exit1;
  QSystemTrayIcon* RxTrayIcon;

  void Button1Click();
  void Timer1Timer();
  void Memo1Click();
  void RxTrayIconDblClick();
  void FormActivate();
  void doMinimize();
  void Restore1Click();
  void Exit1Click();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void createLog();
  void createButton();
  void createTrayIcon();
  // Enabling an enabled timer leaves its due time as it was.
  void EnableTimer1();
  void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);

  TMemoLog log_;
};

#endif  // KESTRUNE_APP_MAINFORM_H_
