// The window's handlers, offscreen: timing, focus, the error box, the log text.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/qt/MainForm.h"
#include "tests/support/ServerProcess.h"

namespace {

// Port 1 on loopback refuses at once, so a run takes no time.
const std::string kRefusingServer = "127.0.0.1:1";
constexpr int kAnswerIntervalMs = 20;

int CountLines(const QPlainTextEdit* memo, const QString& line) {
  return memo->toPlainText().split('\n').count(line);
}

// A second run would start a timer interval after the first one ended,
// and end at once against a server that refuses.
bool SecondRunComes(const TfrmKestrune& form) {
  return QTest::qWaitFor(
      [&form] { return CountLines(form.Memo1, QString::fromUtf8("þ Done.")) > 1; }, 1300);
}

// The start timer goes off now instead of a second after the window was
// built.
void StartTimerGoesOffNow(TfrmKestrune& form) {
  form.Timer1.stop();
  form.TimerElapsed(TFormTimer::kStart);
}

// The first run, at once, and its end: after that nothing happens until the
// test acts, and the window can go without a run in progress, which would
// end the process there and then.
bool TakeTheFirstRun(TfrmKestrune& form) {
  StartTimerGoesOffNow(form);
  return QTest::qWaitFor([&form] { return !form.RunInProgress(); }, 3000);
}

int CountFiles(const QString& directory) {
  return static_cast<int>(QDir(directory).entryList(QDir::Files).size());
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(work_dir_.isValid());
    std::filesystem::current_path(work_dir_.path().toStdString());
  }

  void StartsWithEmptyLogAndRunsOnceAfterOneSecond() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(form.Memo1->toPlainText().isEmpty());
    QVERIFY(form.StartTimerRunning());
    QVERIFY(form.Timer1.isActive());
    QCOMPARE(form.Timer1.interval(), 1000);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(form.Memo1->toPlainText().contains(QString::fromUtf8("þ Done.")),
                             3000);
    QVERIFY(clock.elapsed() >= 900);
    QVERIFY(!form.StartTimerRunning());
    QVERIFY(!form.Timer1.isActive());
    QVERIFY(!SecondRunComes(form));
  }

  void TwoQuickClicksGiveOneRunDueAfterTheFirst() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(TakeTheFirstRun(form));
    form.UpdateNowClicked();
    QVERIFY(form.Memo1->toPlainText().isEmpty());
    QTest::qWait(300);
    form.Memo1->setPlainText("between clicks");
    form.UpdateNowClicked();
    QVERIFY(form.Memo1->toPlainText().isEmpty());
    // Still due from the first click, not restarted by the second.
    QVERIFY(form.StartTimerRunning());
    QVERIFY2(form.Timer1.remainingTime() <= 850,
             qPrintable(QString::number(form.Timer1.remainingTime())));
    QTRY_VERIFY_WITH_TIMEOUT(!form.StartTimerRunning(), 1500);
    QTRY_VERIFY(!form.RunInProgress());
    QVERIFY(!SecondRunComes(form));
  }

  // The run waits on a thread of its own: its lines show while the server
  // holds its answer back, and a click meanwhile takes effect when the run
  // has ended, with one cleared log and one more run a second later.
  void RunWaitsOffTheWindowThreadAndAClickWaitsForItsEnd() {
    QTemporaryDir record;
    const std::string case_file = work_dir_.filePath("answers-late.json").toStdString();
    std::ofstream(case_file) << R"({"read": true, "then": "close", "pieces": [{"delay_ms": 2500,
        "text": "HTTP/1.0 200 OK\r\n\r\n<TITLE>1015</TITLE>\r\n"}]})";
    ServerProcess server(ServerProcess::Case(case_file), {"--record", record.path().toStdString()});
    TfrmKestrune form(server.address());

    QTRY_VERIFY_WITH_TIMEOUT(
        form.Memo1->toPlainText().contains(QString::fromUtf8("þ Contacted successfully")), 3000);
    QVERIFY(form.RunInProgress());
    QVERIFY(form.Memo1->toPlainText().startsWith("MORVATH v0.01"));
    form.UpdateNowClicked();
    form.UpdateNowClicked();
    QVERIFY(form.Memo1->toPlainText().contains(QString::fromUtf8("þ Contacting: ")));
    QVERIFY(!form.StartTimerRunning());

    QTRY_VERIFY_WITH_TIMEOUT(!form.RunInProgress(), 5000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(form.Memo1->toPlainText().isEmpty());
    QVERIFY(form.StartTimerRunning());
    QVERIFY(form.Timer1.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(form.RunInProgress(), 2000);
    QVERIFY(clock.elapsed() >= 900);
    QTRY_VERIFY_WITH_TIMEOUT(!form.RunInProgress(), 5000);
    QCOMPARE(
        CountLines(form.Memo1, QString::fromUtf8("þ Server returned \"Updated successfully\"")), 1);
    QVERIFY(form.Memo1->toPlainText().startsWith("MORVATH v0.01"));
    QCOMPARE(CountFiles(record.path()), 2);
  }

  void ClickIntoTheLogMovesFocusToTheButton() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(TakeTheFirstRun(form));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.Memo1->viewport(), Qt::LeftButton, {}, QPoint(200, 40));
    QVERIFY(form.Button1->hasFocus());
    QVERIFY(!form.Memo1->hasFocus());
  }

  void SettingsReadErrorShowsErrorBoxAndStopsTheRun() {
    // A file that opens but cannot be read: a process's memory at address 0.
    // Where it cannot be opened the run would just go on without settings.
    const int memory = open("/proc/self/mem", O_RDONLY);
    if (memory < 0) {
      const int error = errno;
      const QString why = QString("/proc/self/mem cannot be opened: ") + std::strerror(error);
      if (!qEnvironmentVariableIsEmpty("KESTRUNE_REQUIRE_ALL_TESTS")) QFAIL(qPrintable(why));
      QSKIP(qPrintable(why));
    }
    char byte;
    const bool read_failed_with_eio = read(memory, &byte, 1) < 0 && errno == EIO;
    close(memory);
    QVERIFY2(read_failed_with_eio, "reading /proc/self/mem at 0 did not fail with EIO");
    std::filesystem::create_symlink("/proc/self/mem", "morvath.ini");
    const auto remove_link = qScopeGuard([] { std::filesystem::remove("morvath.ini"); });
    TfrmKestrune form(kRefusingServer);
    QString title;
    QString text;
    // Looks for the box until it shows, however late: a box nobody answers
    // would hold the run, and the test, for good.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      answerer.stop();
      title = box->windowTitle();
      text = box->text();
      box->accept();
    });
    answerer.start(kAnswerIntervalMs);
    StartTimerGoesOffNow(form);
    QTRY_VERIFY_WITH_TIMEOUT(!form.RunInProgress(), 5000);
    answerer.stop();
    QCOMPARE(title, QString("Kestrune"));
    // In the C library's English words whatever locale QApplication set:
    // plain ASCII, which every front end shows alike.
    QCOMPARE(text, QString("Cannot read the settings file \"morvath.ini\": Input/output error"));
    QVERIFY(!form.Memo1->toPlainText().contains("Running at"));
    QVERIFY(form.Memo1->toPlainText().startsWith("MORVATH v0.01"));
    QVERIFY(!form.StartTimerRunning());
    QVERIFY(!form.Timer1.isActive());
  }

  void LogShowsWindows1252Text() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(TakeTheFirstRun(form));
    TMemoLog log(form.Memo1);
    log.ClearLog();
    log.AddLine("\xFE Running at: h\xF6st (0.0.0.0)");
    log.AddLine("");
    log.AddLine("\x80");
    QCOMPARE(form.Memo1->toPlainText(), QString::fromUtf8("þ Running at: höst (0.0.0.0)\n\n€"));
    log.ClearLog();
    QVERIFY(form.Memo1->toPlainText().isEmpty());
  }

  void TrayDoubleClickOrActivationRestoresAndSingleClickDoesNothing() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(TakeTheFirstRun(form));
    // The rules choose "Restore" for a double click as the menu's default.
    QCOMPARE(form.PopupMenu1->defaultAction(), form.Restore1);
    QCOMPARE(form.RxTrayIcon->ContextMenu(), form.PopupMenu1);
    QCOMPARE(form.RxTrayIcon->ToolTip(), QString("Kestrune"));
    QVERIFY(!form.windowIcon().isNull());

    emit form.RxTrayIcon->Activated(TTrayInput::kLeftClick);
    emit form.RxTrayIcon->Activated(TTrayInput::kSecondaryActivate);
    QVERIFY(!form.isVisible());
    emit form.RxTrayIcon->Activated(TTrayInput::kLeftDoubleClick);
    QVERIFY(form.isVisible());
    form.hide();
    emit form.RxTrayIcon->Activated(TTrayInput::kActivate);
    QVERIFY(form.isVisible());

    // Without an enabled default item the double click still restores.
    form.hide();
    form.Restore1->setEnabled(false);
    emit form.RxTrayIcon->Activated(TTrayInput::kLeftDoubleClick);
    QVERIFY(form.isVisible());
  }

  void RightClickOnTheOpenMenuLeavesItWhereItIs() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(TakeTheFirstRun(form));
    emit form.RxTrayIcon->Activated(TTrayInput::kRightButtonUp);
    QVERIFY(form.PopupMenu1->isVisible());
    const QPoint moved = form.PopupMenu1->pos() + QPoint(40, 30);
    form.PopupMenu1->move(moved);
    emit form.RxTrayIcon->Activated(TTrayInput::kRightButtonUp);
    QVERIFY(form.PopupMenu1->isVisible());
    QCOMPARE(form.PopupMenu1->pos(), moved);
    form.PopupMenu1->hide();
  }

  void MinimizingHidesIntoTheTray() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(TakeTheFirstRun(form));
    form.TrayAvailabilityChanged(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    QTRY_VERIFY(!form.isVisible());
    form.RestoreChosen();
    QVERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
  }

  void WithoutATrayTheWindowMinimizesAsUsualAndComesBackWhenTheTrayGoes() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(TakeTheFirstRun(form));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    // Hiding would follow the minimize in the next turns of the event loop.
    QVERIFY(!QTest::qWaitFor([&form] { return !form.isVisible(); }, 500));
    QVERIFY(form.isMinimized());

    form.TrayAvailabilityChanged(true);
    form.RestoreChosen();
    form.showMinimized();
    QTRY_VERIFY(!form.isVisible());
    form.TrayAvailabilityChanged(false);
    QVERIFY(form.isVisible());
    QVERIFY(form.isMinimized());
  }

  void LayoutMatchesTheDesign() {
    TfrmKestrune form(kRefusingServer);
    QVERIFY(TakeTheFirstRun(form));
    QCOMPARE(form.windowTitle(), QString("Kestrune"));
    QCOMPARE(form.size(), QSize(kFormClientWidth, kFormClientHeight));
    QCOMPARE(form.Memo1->geometry(), form.rect());
    const QRect button(kButton1Left, kButton1Top, kButton1Width, kButton1Height);
    QCOMPARE(form.Button1->geometry(), button);
    QCOMPARE(form.Button1->text(), QString("Update Now"));
    QVERIFY(form.Memo1->isReadOnly());
    QCOMPARE(form.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    form.show();
    form.resize(800, 400);
    QTRY_COMPARE(form.Memo1->geometry(), QRect(0, 0, 800, 400));
    QCOMPARE(form.Button1->pos(), button.topLeft());
  }

 private:
  QTemporaryDir work_dir_;
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
