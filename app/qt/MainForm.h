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
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/FormRules.h"
#include "app/qt/MemoLog.h"
#include "app/qt/TrayIcon.h"

class TfrmKestrune : public QWidget, public TFormRules {
  Q_OBJECT

 public:
  explicit TfrmKestrune(std::optional<std::string> server_argument, QWidget* parent = nullptr);
  ~TfrmKestrune() override;

  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QTimer Timer1;
  QMenu* PopupMenu1;
  QAction* Restore1;
  QAction* Exit1;
  TTrayIcon* RxTrayIcon;
  // Keep-current's next check.
  QTimer CheckTimer;

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

  void PostToUserInterface(std::function<void()> task) override;
  void WatchAddressChanges(TWaitHandle handle) override;
  void AddLogLine(const std::string& line) override { log_.AddLine(line); }
  void ClearLog() override { log_.ClearLog(); }
  void SetFormTimer(TFormTimer which, std::optional<TMillis> in) override;
  void SetTrayTip(const std::string& state) override;
  void ShowFailureNotice(const std::string& text) override;
  void ShowRunError(const std::string& message) override;
  void FocusUpdateNow() override;
  void OpenTrayMenu() override;
  void SetTaskbarButtonShown(bool shown) override;
  void ShowWindowAs(TWindowState state) override;
  TWindowState WindowShownAs() const override;
  void QuitApplication() override;

 private:
  void createLog();
  void createButton();
  void createMenu();
  // Keeps the window, frame and all, inside its screen's work area.
  void FitIntoScreen();

  TMemoLog log_;
  // Goes before the rules' address watch, whose descriptor it watches.
  std::unique_ptr<QSocketNotifier> address_changes_;
  // The window manager's frame is known once the window shows on screen.
  bool fitted_with_frame_ = false;
};

#endif  // KESTRUNE_APP_QT_MAINFORM_H_
