// The program's only window on Linux: the log, the "Update Now" button, the
// start timer, and the tray icon with its menu, drawn with Qt.
#ifndef KESTRUNE_APP_QT_MAINFORM_H_
#define KESTRUNE_APP_QT_MAINFORM_H_

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "app/FormRules.h"
#include "app/RunWorker.h"
#include "app/qt/MemoLog.h"
#include "app/qt/TrayIcon.h"
#include "net/AddressWatch.h"

class TfrmKestrune : public QWidget, public TFormRules, private TRunMailbox {
  Q_OBJECT

 public:
  explicit TfrmKestrune(std::optional<std::string> server_argument, QWidget* parent = nullptr);

  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QTimer Timer1;
  QMenu* PopupMenu1;
  QAction* Restore1;
  QAction* Exit1;
  TTrayIcon* RxTrayIcon;
  // Keep-current's next check.
  QTimer CheckTimer;

  using TFormRules::RunInProgress;

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

  void RunUpdate(std::shared_ptr<TKeepCurrentSession> session) override {
    worker_.StartRun(std::move(session));
  }
  void StartCheck(std::shared_ptr<TKeepCurrentSession> session) override {
    worker_.StartCheck(std::move(session));
  }
  void SetCheckTimer(std::optional<TMillis> in) override;
  bool LogEmpty() const override { return Memo1->document()->isEmpty(); }
  void AddLogLine(const std::string& line) override { log_.AddLine(line); }
  void SetTrayTip(const std::string& state) override;
  void ShowFailureNotice(const std::string& text) override;
  void ClearLog() override { log_.ClearLog(); }
  bool Timer1Enabled() const override { return Timer1.isActive(); }
  void SetTimer1Enabled(bool enabled) override;
  void ShowRunError(const std::string& message) override;
  void FocusButton1() override;
  bool ClickPopupMenu1DefaultItem() override;
  void OpenPopupMenu1() override;
  void SetTaskbarButtonShown(bool shown) override;
  void HideIntoTray() override;
  bool HiddenIntoTray() const override;
  bool Minimized() const override { return isMinimized(); }
  void ShowMinimized() override;
  void ShowRestoredInFront() override;
  void QuitApplication() override;

 private:
  // Called on the run's thread: each queues its message to this window.
  void PostLine(std::string line) override;
  void PostAutomaticRunStarted() override;
  void PostJobEnded(TSessionStep step) override;

  void createLog();
  void createButton();
  void createMenu();
  // Keeps the window, frame and all, inside its screen's work area.
  void FitIntoScreen();

  TMemoLog log_;
  TAddressWatch address_watch_;
  QSocketNotifier* address_changes_ = nullptr;
  // The window manager's frame is known once the window shows on screen.
  bool fitted_with_frame_ = false;
  // Last, so that it goes first: no message of a run reaches a window that
  // is going.
  TRunWorker worker_;
};

#endif  // KESTRUNE_APP_QT_MAINFORM_H_
