#include "app/qt/MainForm.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/WindowPlacement.h"
#include "app/qt/Desktop.h"
#include "update/state/LastUpdate.h"

namespace {

QColor ColorOf(std::uint32_t rgb) { return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb)); }

// Every size the build put into the resources, so that the list of sizes
// lives only with the artwork.
QIcon ProgramIcon() {
  QIcon icon;
  for (const QString& name : QDir(QStringLiteral(":/icons")).entryList()) {
    icon.addFile(QStringLiteral(":/icons/") + name);
  }
  return icon;
}

}  // namespace

TfrmKestrune::TfrmKestrune(std::optional<std::string> server_argument, QWidget* parent)
    : QWidget(parent),
      TFormRules(LastUpdatePath()),
      Memo1(new QPlainTextEdit(this)),
      Button1(new QPushButton(QString::fromLatin1(kButton1Caption), this)),
      PopupMenu1(new QMenu(this)),
      Restore1(new QAction(QString::fromLatin1(kRestore1Caption), this)),
      Exit1(new QAction(QString::fromLatin1(kExit1Caption), this)),
      log_(Memo1),
      worker_(*this, std::move(server_argument)) {
  setWindowTitle(kApplicationTitle);
  setWindowIcon(ProgramIcon());
  move(kFormLeft, kFormTop);
  resize(kFormClientWidth, kFormClientHeight);
  FitIntoScreen();
  createLog();
  createButton();
  createMenu();
  RxTrayIcon = new TTrayIcon(windowIcon(), kApplicationTitle, PopupMenu1, this);

  Timer1.setInterval(kTimer1IntervalMs);
  CheckTimer.setSingleShot(true);
  if (address_watch_.Watching()) {
    address_changes_ =
        new QSocketNotifier(address_watch_.WaitHandle(), QSocketNotifier::Read, this);
  }

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(Restore1, &QAction::triggered, this, [this] { Restore1Click(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(&CheckTimer, &QTimer::timeout, this, [this] { CheckTimerTimer(); });
  if (address_changes_ != nullptr) {
    connect(address_changes_, &QSocketNotifier::activated, this, [this] {
      if (address_watch_.TakeChanges()) AddressesChanged();
    });
  }
  connect(RxTrayIcon, &TTrayIcon::Activated, this,
          [this](TTrayInput input) { TrayIconInput(input); });
  connect(RxTrayIcon, &TTrayIcon::ShownChanged, this,
          [this](bool shown) { TrayAvailabilityChanged(shown); });

  EnableTimer1();
  TrayAvailabilityChanged(RxTrayIcon->IsShown());
}

// Before the window is mapped its frame is unknown (an X window manager adds
// it when mapping), so the first fit is for the client area alone, and once
// the window is exposed with its frame, the frame is fitted too; a window
// that fits is moved by neither.
void TfrmKestrune::FitIntoScreen() {
  const QRect frame = frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
  if (screen == nullptr) screen = this->screen();
  const QRect work = screen->availableGeometry();
  const TScreenRect designed{frame.left(), frame.top(), frame.left() + frame.width(),
                             frame.top() + frame.height()};
  const TScreenRect placed = FitIntoWorkArea(
      designed, {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()});
  if (placed == designed) return;
  move(placed.left, placed.top);
  resize(width() - (designed.Width() - placed.Width()),
         height() - (designed.Height() - placed.Height()));
}

void TfrmKestrune::createLog() {
  QPalette palette = Memo1->palette();
  palette.setColor(QPalette::Base, ColorOf(kMemo1BackgroundRgb));
  palette.setColor(QPalette::Text, ColorOf(kMemo1TextRgb));
  Memo1->setPalette(palette);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(-kMemo1FontHeight);
  Memo1->setFont(font);
  Memo1->setReadOnly(true);
  Memo1->setCursorWidth(0);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setFocusPolicy(Qt::ClickFocus);
  Memo1->viewport()->setCursor(Qt::ArrowCursor);
  Memo1->viewport()->installEventFilter(this);
  Memo1->setGeometry(rect());
}

void TfrmKestrune::createButton() {
  Button1->setGeometry(kButton1Left, kButton1Top, kButton1Width, kButton1Height);
  Button1->setCursor(Qt::PointingHandCursor);
  Button1->raise();
  setTabOrder(Memo1, Button1);
}

void TfrmKestrune::createMenu() {
  PopupMenu1->addAction(Restore1);
  PopupMenu1->addAction(Exit1);
  PopupMenu1->setDefaultAction(Restore1);
}

void TfrmKestrune::SetTimer1Enabled(bool enabled) {
  if (enabled) {
    Timer1.start();
  } else {
    Timer1.stop();
  }
}

void TfrmKestrune::ShowRunError(const std::string& message) {
  QMessageBox::critical(this, kApplicationTitle, QStringFromWindows1252(message));
}

void TfrmKestrune::PostLine(std::string line) {
  QMetaObject::invokeMethod(
      this, [this, line = std::move(line)] { log_.AddLine(line); }, Qt::QueuedConnection);
}

void TfrmKestrune::PostAutomaticRunStarted() {
  QMetaObject::invokeMethod(
      this, [this] { AutomaticRunStarted(); }, Qt::QueuedConnection);
}

void TfrmKestrune::PostJobEnded(TSessionStep step) {
  QMetaObject::invokeMethod(
      this, [this, step = std::move(step)] { JobEnded(step); }, Qt::QueuedConnection);
}

void TfrmKestrune::SetCheckTimer(std::optional<TMillis> in) {
  if (!in) {
    CheckTimer.stop();
    return;
  }
  // Not Qt's coarse kind: a check due now should not come up to 5 % late.
  CheckTimer.setTimerType(Qt::PreciseTimer);
  // A longer wait is cut: the check then finds it is early, and asks again.
  CheckTimer.start(std::min(*in, TMillis(std::numeric_limits<int>::max())));
}

void TfrmKestrune::SetTrayTip(const std::string& state) {
  RxTrayIcon->SetToolTipText(QStringFromWindows1252(state));
}

void TfrmKestrune::ShowFailureNotice(const std::string& text) {
  ShowDesktopNotification(QString::fromLatin1(kApplicationTitle), QStringFromWindows1252(text));
}

void TfrmKestrune::FocusButton1() { Button1->setFocus(Qt::MouseFocusReason); }

bool TfrmKestrune::ClickPopupMenu1DefaultItem() {
  QAction* const item = PopupMenu1->defaultAction();
  if (item == nullptr || !item->isEnabled()) return false;
  item->trigger();
  return true;
}

void TfrmKestrune::OpenPopupMenu1() { RxTrayIcon->PopUpMenu(); }

void TfrmKestrune::SetTaskbarButtonShown(bool shown) { ::SetTaskbarButtonShown(this, shown); }

void TfrmKestrune::HideIntoTray() {
  // Withdrawn rather than iconified: no desktop then offers a way back but
  // the tray icon.
  hide();
}

bool TfrmKestrune::HiddenIntoTray() const { return isHidden(); }

void TfrmKestrune::ShowMinimized() { showMinimized(); }

void TfrmKestrune::ShowRestoredInFront() {
  ClearMinimizedStart(this);
  showNormal();
  raise();
  activateWindow();
}

void TfrmKestrune::QuitApplication() { QApplication::quit(); }

void TfrmKestrune::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    FormActivate();
  } else if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    QMetaObject::invokeMethod(
        this, [this] { MinimizeSettled(); }, Qt::QueuedConnection);
  }
}

bool TfrmKestrune::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    Memo1Click();
  } else if (watched == windowHandle() && event->type() == QEvent::Expose && !fitted_with_frame_ &&
             windowHandle()->isExposed()) {
    fitted_with_frame_ = true;
    windowHandle()->removeEventFilter(this);
    FitIntoScreen();
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmKestrune::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window's handle exists from its first showing on.
  if (!fitted_with_frame_) windowHandle()->installEventFilter(this);
}

void TfrmKestrune::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Memo1->setGeometry(rect());
}
