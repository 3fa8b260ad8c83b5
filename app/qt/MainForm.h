// The program's only window on Linux: the log, the "Update Now" button, the
// start timer, and the tray icon with its menu, drawn with Qt.
#ifndef KESTRUNE_APP_QT_MAINFORM_H_
#define KESTRUNE_APP_QT_MAINFORM_H_

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "app/FormRules.h"
#include "app/qt/Desktop.h"
#include "app/qt/MemoLog.h"

class TfrmKestrune : public QWidget, public TFormRules {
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

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  LogSink& Log() override { return log_; }
  void ClearLog() override { log_.ClearLog(); }
  bool Timer1Enabled() const override { return Timer1.isActive(); }
  void SetTimer1Enabled(bool enabled) override;
  void ShowRunError(const std::string& message) override;
  void FocusButton1() override;
  std::vector<TMenuItemState> PopupMenu1Items() const override;
  void ClickPopupMenu1Item(std::size_t index) override;
  void OpenPopupMenu1() override;
  void SetTaskbarButtonShown(bool shown) override;
  void HideIntoTray() override;
  bool HiddenIntoTray() const override;
  void ShowMinimized() override;
  void ShowRestoredInFront() override;
  void QuitApplication() override;

 private:
  void createLog();
  void createButton();
  void createMenu();

  TMemoLog log_;
};

#endif  // KESTRUNE_APP_QT_MAINFORM_H_
