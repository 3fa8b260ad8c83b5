/*
 * Builds the window and turns each Qt signal or event into one handler call. The start timer,
 * armed at construction and by each button click, leads to an update run that writes through log_
 * into Memo1. Minimizing hides the window into the tray, and the tray menu or a double click
 * brings it back. Showing, hiding and activating each ask again for the taskbar button to be
 * hidden.
 */
#include "app/MainForm.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>

#include "app/TaskbarButton.h"
#include "update/SettingsFile.h"
#include "update/UpdateRun.h"

namespace {

constexpr int kLeft = 254;
constexpr int kTop = 189;
constexpr int kClientWidth = 591;
constexpr int kClientHeight = 192;
constexpr int kStartDelayMs = 1000;
constexpr int kLogPixelSize = 12;
const QColor kLogText(0xC0, 0xC0, 0xC0);  // silver on black, like a console
const char kTitle[] = "Kestrune";

// Each size is its own resource, 16 giving ":/icons/kestrune-16.png", so Qt can choose a near size
// for title bar or tray rather than scale one picture.
QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
    icon.addFile(QStringLiteral(":/icons/kestrune-%1.png").arg(size));
  }
  return icon;
}

}  // namespace

TfrmKestrune::TfrmKestrune(QWidget* parent)
    : QWidget(parent),
      Memo1(new QPlainTextEdit(this)),
      Button1(new QPushButton(QStringLiteral("Update Now"), this)),
      PopupMenu1(new QMenu(this)),
      Restore1(new QAction(QStringLiteral("Restore"), this)),
      Exit1(new QAction(QStringLiteral("Exit"), this)),
      RxTrayIcon(new QSystemTrayIcon(this)),
      log_(Memo1) {
  setWindowTitle(kTitle);
  setWindowIcon(ProgramIcon());
  // move() places the outer frame's corner, while resize() sets the size inside the frame.
  move(kLeft, kTop);
  resize(kClientWidth, kClientHeight);
  createLog();
  createButton();
  createTrayIcon();

  Timer1.setInterval(kStartDelayMs);

  connect(Button1, &QPushButton::clicked, this, &TfrmKestrune::Button1Click);
  connect(&Timer1, &QTimer::timeout, this, &TfrmKestrune::Timer1Timer);
  connect(Restore1, &QAction::triggered, this, &TfrmKestrune::Restore1Click);
  connect(Exit1, &QAction::triggered, this, &TfrmKestrune::Exit1Click);
  connect(RxTrayIcon, &QSystemTrayIcon::activated, this, &TfrmKestrune::TrayIconActivated);

  HideTaskbarButton(this);
  EnableTimer1();
  RxTrayIcon->show();
}

// The viewport, not Memo1 itself, receives the mouse events, so the arrow cursor and the event
// filter go there. ClickFocus keeps the log out of the Tab order.
void TfrmKestrune::createLog() {
  QPalette palette = Memo1->palette();
  palette.setColor(QPalette::Base, Qt::black);
  palette.setColor(QPalette::Text, kLogText);
  Memo1->setPalette(palette);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(kLogPixelSize);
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
  Button1->setGeometry(8, 160, 75, 25);
  Button1->setCursor(Qt::PointingHandCursor);
  Button1->raise();
  setTabOrder(Memo1, Button1);
}

void TfrmKestrune::createTrayIcon() {
  PopupMenu1->addAction(Restore1);
  PopupMenu1->addAction(Exit1);
  PopupMenu1->setDefaultAction(Restore1);
  // Reads the window's icon back, so setWindowIcon() must have run before this.
  RxTrayIcon->setIcon(windowIcon());
  RxTrayIcon->setToolTip(kTitle);
  RxTrayIcon->setContextMenu(PopupMenu1);
}

// A click 400 ms after the timer started still brings the run at 1000 ms; restarting would push it
// to 1400 ms.
void TfrmKestrune::EnableTimer1() {
  if (!Timer1.isActive()) Timer1.start();
}

void TfrmKestrune::Timer1Timer() {
  // The timer repeats by itself. Stopped first, it cannot tick again while the error box below
  // runs its own event loop.
  Timer1.stop();
  try {
    UpdateRun(log_);
  } catch (const SettingsReadError& error) {
    QMessageBox::critical(this, kTitle, QString::fromLocal8Bit(error.what()));
  }
}

void TfrmKestrune::Button1Click() {
  log_.ClearLog();
  EnableTimer1();
}

void TfrmKestrune::Memo1Click() { Button1->setFocus(Qt::MouseFocusReason); }

void TfrmKestrune::RxTrayIconDblClick() { Restore1Click(); }

void TfrmKestrune::FormActivate() { HideTaskbarButton(this); }

void TfrmKestrune::doMinimize() {
  // Withdrawn rather than iconified: no desktop then offers a way back but
  // the tray icon. The window manager drops a withdrawn window's state, so
  // the request goes in again afterwards.
  hide();
  HideTaskbarButton(this);
}

void TfrmKestrune::Restore1Click() {
  HideTaskbarButton(this);
  showNormal();
  raise();
  activateWindow();
  HideTaskbarButton(this);
}

void TfrmKestrune::Exit1Click() { QApplication::quit(); }

void TfrmKestrune::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::DoubleClick) return;
  // createTrayIcon made Restore1 the default, so triggering it ends in Restore1Click, as the
  // fallback does. The enabled check matters because triggering a disabled action does nothing.
  QAction* const default_item = PopupMenu1->defaultAction();
  if (default_item != nullptr && default_item->isEnabled()) {
    default_item->trigger();
  } else {
    RxTrayIconDblClick();
  }
}

void TfrmKestrune::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // ActivationChange also comes when the window loses activation, and WindowStateChange also when
  // it is restored, so both branches test the resulting state.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    FormActivate();
  } else if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    // Hiding from inside the state change would confuse the window
    // manager's bookkeeping; do it once the event is through.
    QMetaObject::invokeMethod(this, &TfrmKestrune::doMinimize, Qt::QueuedConnection);
  }
}

bool TfrmKestrune::eventFilter(QObject* watched, QEvent* event) {
  // The press has already given the log the focus; acting on the release hands it to the button
  // afterwards. The event is not consumed, so the log still handles it.
  if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    Memo1Click();
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmKestrune::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the log follows the new size; the button keeps its place.
  Memo1->setGeometry(rect());
}
