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

namespace {

constexpr int kLeft = 254;
constexpr int kTop = 189;
constexpr int kClientWidth = 591;
constexpr int kClientHeight = 192;
constexpr int kLogPixelSize = 12;
const QColor kLogText(0xC0, 0xC0, 0xC0);  // silver on black, like a console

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
      TFormRules(std::move(server_argument)),
      Memo1(new QPlainTextEdit(this)),
      Button1(new QPushButton(QStringLiteral("Update Now"), this)),
      PopupMenu1(new QMenu(this)),
      Restore1(new QAction(QStringLiteral("Restore"), this)),
      Exit1(new QAction(QStringLiteral("Exit"), this)),
      log_(Memo1) {
  setWindowTitle(kApplicationTitle);
  setWindowIcon(ProgramIcon());
  move(kLeft, kTop);
  resize(kClientWidth, kClientHeight);
  createLog();
  createButton();
  createMenu();
  RxTrayIcon = new TTrayIcon(windowIcon(), kApplicationTitle, PopupMenu1, this);

  Timer1.setInterval(kTimer1IntervalMs);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(Restore1, &QAction::triggered, this, [this] { Restore1Click(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  connect(RxTrayIcon, &TTrayIcon::Activated, this,
          [this](TTrayInput input) { TrayIconInput(input); });
  connect(RxTrayIcon, &TTrayIcon::ShownChanged, this,
          [this](bool shown) { TrayAvailabilityChanged(shown); });

  EnableTimer1();
  TrayAvailabilityChanged(RxTrayIcon->IsShown());
}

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
  QMessageBox::critical(this, kApplicationTitle, QString::fromLocal8Bit(message));
}

void TfrmKestrune::FocusButton1() { Button1->setFocus(Qt::MouseFocusReason); }

std::vector<TMenuItemState> TfrmKestrune::PopupMenu1Items() const {
  std::vector<TMenuItemState> items;
  for (const QAction* item : PopupMenu1->actions()) {
    items.push_back({item == PopupMenu1->defaultAction(), item->isEnabled()});
  }
  return items;
}

void TfrmKestrune::ClickPopupMenu1Item(std::size_t index) {
  PopupMenu1->actions().at(static_cast<qsizetype>(index))->trigger();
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
    // Hiding from inside the state change would confuse the window
    // manager's bookkeeping; do it once the event is through.
    QMetaObject::invokeMethod(
        this, [this] { doMinimize(); }, Qt::QueuedConnection);
  }
}

bool TfrmKestrune::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    Memo1Click();
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmKestrune::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Memo1->setGeometry(rect());
}
