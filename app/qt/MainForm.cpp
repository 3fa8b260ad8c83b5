/*
 * Builds the window and joins Qt to the toolkit-free rules in TFormRules. Clicks, timeouts, tray
 * input and window events arrive as Qt signals or events and are passed on as calls such as
 * UpdateNowClicked or TimerElapsed. The rules answer through the overridden methods, which turn
 * each request into Qt calls on the log, timers, tray icon or window. The constructor creates the
 * widgets and makes the connections before it calls WindowBuilt, because those overrides work on
 * the finished widgets. Placement on the screen happens twice, in the constructor and at the first
 * exposure.
 */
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
#include <cstdint>

#include "app/WindowPlacement.h"
#include "app/qt/Desktop.h"

namespace {

QColor ColorOf(std::uint32_t rgb) { return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb)); }

// Every size the build put into the resources, so that the list of sizes
// lives only with the artwork.
QIcon ProgramIcon() {
  // One QIcon holds all the files, and Qt picks the best size for each use. An empty resource
  // directory gives a null icon.
  QIcon icon;
  for (const QString& name : QDir(QStringLiteral(":/icons")).entryList()) {
    icon.addFile(QStringLiteral(":/icons/") + name);
  }
  return icon;
}

}  // namespace

// Qt deletes the children through their parent. log_ may take Memo1 here because Memo1 is declared
// earlier in the class and so is initialised first.
TfrmKestrune::TfrmKestrune(std::optional<std::string> server_argument, QWidget* parent)
    : QWidget(parent),
      TFormRules(std::move(server_argument)),
      Memo1(new QPlainTextEdit(this)),
      Button1(new QPushButton(QString::fromLatin1(kButton1Caption), this)),
      PopupMenu1(new QMenu(this)),
      Restore1(new QAction(QString::fromLatin1(kRestore1Caption), this)),
      Exit1(new QAction(QString::fromLatin1(kExit1Caption), this)),
      log_(Memo1) {
  setWindowTitle(kApplicationTitle);
  setWindowIcon(ProgramIcon());
  move(kFormLeft, kFormTop);
  resize(kFormClientWidth, kFormClientHeight);
  FitIntoScreen();
  createLog();
  createButton();
  createMenu();
  // Reads the icon back from the window and takes the filled menu, so setWindowIcon has to come
  // first.
  RxTrayIcon = new TTrayIcon(windowIcon(), kApplicationTitle, PopupMenu1, this);

  // Each start gives at most one timeout; another one needs a new SetFormTimer call.
  Timer1.setSingleShot(true);
  CheckTimer.setSingleShot(true);
  // Not Qt's coarse kind: a check due now should not come up to 5 % late.
  CheckTimer.setTimerType(Qt::PreciseTimer);

  connect(Button1, &QPushButton::clicked, this, [this] { UpdateNowClicked(); });
  connect(&Timer1, &QTimer::timeout, this, [this] { TimerElapsed(TFormTimer::kStart); });
  connect(Restore1, &QAction::triggered, this, [this] { RestoreChosen(); });
  connect(Exit1, &QAction::triggered, this, [this] { ExitChosen(); });
  connect(&CheckTimer, &QTimer::timeout, this, [this] { TimerElapsed(TFormTimer::kCheck); });
  connect(RxTrayIcon, &TTrayIcon::Activated, this,
          [this](TTrayInput input) { TrayIconInput(input); });
  connect(RxTrayIcon, &TTrayIcon::ShownChanged, this,
          [this](bool shown) { TrayAvailabilityChanged(shown); });

  WindowBuilt();
  // The signal tells only of changes after the connection, so the state reached by now is passed
  // on by hand.
  TrayAvailabilityChanged(RxTrayIcon->IsShown());
}

// Whatever the tray protocol, the icon goes with the process.
TfrmKestrune::~TfrmKestrune() { WindowGoing(); }

// Before the window is mapped its frame is unknown (an X window manager adds
// it when mapping), so the first fit is for the client area alone, and once
// the window is exposed with its frame, the frame is fitted too; a window
// that fits is moved by neither.
void TfrmKestrune::FitIntoScreen() {
  const QRect frame = frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
  // screenAt finds nothing when the corner lies outside every screen.
  if (screen == nullptr) screen = this->screen();
  const QRect work = screen->availableGeometry();
  // Right and bottom are exclusive here: left 100 and width 400 give 500, where QRect::right()
  // would give 499.
  const TScreenRect designed{frame.left(), frame.top(), frame.left() + frame.width(),
                             frame.top() + frame.height()};
  const TScreenRect placed = FitIntoWorkArea(
      designed, {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()});
  if (placed == designed) return;
  move(placed.left, placed.top);
  // resize() sets the client area while the rectangles include the frame, so only the difference
  // is taken off: a frame cut from 420 to 400 turns a client width of 410 into 390.
  resize(width() - (designed.Width() - placed.Width()),
         height() - (designed.Height() - placed.Height()));
}

void TfrmKestrune::createLog() {
  QPalette palette = Memo1->palette();
  palette.setColor(QPalette::Base, ColorOf(kMemo1BackgroundRgb));
  palette.setColor(QPalette::Text, ColorOf(kMemo1TextRgb));
  Memo1->setPalette(palette);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The height constant follows the Windows sign convention, negative for a character height in
  // pixels, while Qt takes only positive sizes: -13 would become 13.
  font.setPixelSize(-kMemo1FontHeight);
  Memo1->setFont(font);
  Memo1->setReadOnly(true);
  Memo1->setCursorWidth(0);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setFocusPolicy(Qt::ClickFocus);
  Memo1->viewport()->setCursor(Qt::ArrowCursor);
  // Mouse events in the text go to the viewport, not to Memo1 itself, so eventFilter has to watch
  // the viewport.
  Memo1->viewport()->installEventFilter(this);
  Memo1->setGeometry(rect());
}

void TfrmKestrune::createButton() {
  Button1->setGeometry(kButton1Left, kButton1Top, kButton1Width, kButton1Height);
  Button1->setCursor(Qt::PointingHandCursor);
  // The log view fills the whole client area, so the button must lie above it to be seen and
  // clicked.
  Button1->raise();
  setTabOrder(Memo1, Button1);
}

void TfrmKestrune::createMenu() {
  PopupMenu1->addAction(Restore1);
  PopupMenu1->addAction(Exit1);
  PopupMenu1->setDefaultAction(Restore1);
}

// The task runs in a later turn of this window's event loop, even when posted from the same
// thread. Tasks still queued when the window is destroyed are dropped.
void TfrmKestrune::PostToUserInterface(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TfrmKestrune::WatchAddressChanges(TWaitHandle handle) {
  // A second call replaces the earlier notifier, which ends its connection too.
  address_changes_ = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
  connect(address_changes_.get(), &QSocketNotifier::activated, this,
          [this] { AddressWatchSignalled(); });
}

void TfrmKestrune::ShowRunError(const std::string& message) {
  QMessageBox::critical(this, kApplicationTitle, QStringFromWindows1252(message));
}

// No value stops the timer. Starting one that already runs begins its wait anew, so the latest
// request counts.
void TfrmKestrune::SetFormTimer(TFormTimer which, std::optional<TMillis> in) {
  QTimer& timer = which == TFormTimer::kStart ? Timer1 : CheckTimer;
  if (in) {
    timer.start(*in);
  } else {
    timer.stop();
  }
}

void TfrmKestrune::SetTrayTip(const std::string& state) {
  RxTrayIcon->SetToolTip(QStringFromWindows1252(TrayTipText(state)), QStringFromWindows1252(state));
}

void TfrmKestrune::ShowFailureNotice(const std::string& text) {
  ShowDesktopNotification(QString::fromLatin1(kApplicationTitle), QStringFromWindows1252(text));
}

void TfrmKestrune::FocusUpdateNow() { Button1->setFocus(Qt::MouseFocusReason); }

void TfrmKestrune::OpenTrayMenu() { RxTrayIcon->PopUpMenu(); }

// The leading :: is needed, since the member of the same name hides the free function.
void TfrmKestrune::SetTaskbarButtonShown(bool shown) { ::SetTaskbarButtonShown(this, shown); }

void TfrmKestrune::ShowWindowAs(TWindowState state) {
  switch (state) {
    case TWindowState::kHiddenIntoTray:
      // Withdrawn rather than iconified: no desktop then offers a way back
      // but the tray icon.
      hide();
      break;
    case TWindowState::kMinimized:
      showMinimized();
      break;
    case TWindowState::kNormal:
      // Has to precede showNormal: the window manager reads the start state when it maps the
      // window, and ClearMinimizedStart leaves a visible window alone.
      ClearMinimizedStart(this);
      showNormal();
      raise();
      activateWindow();
      break;
  }
}

TWindowState TfrmKestrune::WindowShownAs() const {
  // Asked first, because a hidden window can still carry the minimized state.
  if (isHidden()) return TWindowState::kHiddenIntoTray;
  return isMinimized() ? TWindowState::kMinimized : TWindowState::kNormal;
}

void TfrmKestrune::QuitApplication() { QApplication::quit(); }

void TfrmKestrune::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    WindowActivated();
  } else if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    WindowMinimized();
  }
}

bool TfrmKestrune::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    LogClicked();
  } else if (watched == windowHandle() && event->type() == QEvent::Expose && !fitted_with_frame_ &&
             windowHandle()->isExposed()) {
    // Set before fitting, so that an Expose caused by the move or resize does not fit the window
    // again.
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
