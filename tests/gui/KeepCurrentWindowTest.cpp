// The window keeping the name current on an X server, in a network
// namespace of its own (needs root; the X connection, made first, stays):
// an address change brings a cleared log with the new address's run,
// checks that find the address confirmed add nothing, and an address that
// goes is not sent as none; with dyndns2, every host name is updated in one
// request, a fatal answer pauses the automatic updates and shows in the
// tray's tip, and "Update Now" still sends.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/qt/MainForm.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/ServerProcess.h"

namespace {

constexpr char kFirstAddress[] = "198.51.100.7";
constexpr char kSecondAddress[] = "198.51.100.8";

bool Ip(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"ip"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunCommand(command).exit_status == 0;
}

int CountFiles(const QString& directory) {
  return static_cast<int>(QDir(directory).entryList(QDir::Files).size());
}

}  // namespace

class KeepCurrentWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    namespace_.emplace();
    if (!namespace_->Why().empty()) {
      const std::string why = namespace_->Why();
      if (std::getenv("KESTRUNE_REQUIRE_ALL_TESTS") != nullptr) QFAIL(why.c_str());
      QSKIP(why.c_str());
    }
    QVERIFY(TNetworkNamespace::AddSpareLink("d0"));
    QVERIFY(Ip({"link", "set", "d0", "up"}));
    QVERIFY(Ip({"addr", "add", std::string(kFirstAddress) + "/24", "dev", "d0"}));
    QVERIFY(work_dir_.isValid());
    std::filesystem::current_path(work_dir_.path().toStdString());
    qputenv("XDG_STATE_HOME", work_dir_.filePath("state").toLocal8Bit());
    std::ofstream("accounts") << "alice:s3cret\n";
    std::ofstream("morvath.ini") << "username: alice\npassword: s3cret\ncheckevery: 600\n";
  }

  void AnAddressChangeBringsANewRunAndConfirmedChecksAddNothing() {
    QTemporaryDir record;
    ServerProcess server(ServerProcess::Service("accounts"),
                         {"--record", record.path().toStdString()});
    TfrmKestrune form(server.address());
    const QString updated = QString::fromUtf8("þ Server returned \"Updated successfully\"");
    QTRY_VERIFY_WITH_TIMEOUT(form.Memo1->toPlainText().contains(updated), 10000);
    QTRY_VERIFY(!form.RunInProgress());
    QCOMPARE(CountFiles(record.path()), 1);
    QVERIFY(form.Memo1->toPlainText().contains(kFirstAddress));
    QVERIFY2(
        form.RxTrayIcon->ToolTip().startsWith(QString("Kestrune\n") + kFirstAddress + " since "),
        qPrintable(form.RxTrayIcon->ToolTip()));
    const QString first_run = form.Memo1->toPlainText();

    // A check with the address unchanged sends nothing and leaves the log.
    form.TimerElapsed(TFormTimer::kCheck);
    QVERIFY(form.RunInProgress());
    QTRY_VERIFY(!form.RunInProgress());
    QCOMPARE(form.Memo1->toPlainText(), first_run);
    QCOMPARE(CountFiles(record.path()), 1);

    QVERIFY(Ip({"addr", "del", std::string(kFirstAddress) + "/24", "dev", "d0"}));
    QVERIFY(Ip({"addr", "add", std::string(kSecondAddress) + "/24", "dev", "d0"}));
    QTRY_VERIFY_WITH_TIMEOUT(form.Memo1->toPlainText().contains(kSecondAddress), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(form.Memo1->toPlainText().contains(updated), 10000);
    // The second address may bring a check of its own after the run; the
    // window must not go while the worker has a job, which ends the
    // program there and then.
    QTRY_VERIFY(!form.RunInProgress());
    QVERIFY(form.Memo1->toPlainText().startsWith("MORVATH v0.01"));
    QVERIFY(!form.Memo1->toPlainText().contains(kFirstAddress));
    QCOMPARE(CountFiles(record.path()), 2);
  }

  // The address goes while the service stays reachable: the check that
  // brings sends nothing (never 0.0.0.0), and the tip says why.
  void AnAddressThatGoesIsNotSentAsNone() {
    QTemporaryDir record;
    ServerProcess server(ServerProcess::Service("accounts"),
                         {"--record", record.path().toStdString()});
    TfrmKestrune form(server.address());
    // This server (its port is new) gets the address first.
    QTRY_VERIFY_WITH_TIMEOUT(
        form.RxTrayIcon->ToolTip().startsWith(QString("Kestrune\n") + kSecondAddress + " since "),
        10000);
    QTRY_VERIFY(!form.RunInProgress());
    QCOMPARE(CountFiles(record.path()), 1);
    QVERIFY(Ip({"addr", "del", std::string(kSecondAddress) + "/24", "dev", "d0"}));
    QTRY_VERIFY_WITH_TIMEOUT(
        form.RxTrayIcon->ToolTip().startsWith("Kestrune\nNo usable address; next check at "), 5000);
    QVERIFY(!form.RunInProgress());
    QCOMPARE(CountFiles(record.path()), 1);
  }

  // Runs after the address went above: it comes back.
  void Dyndns2FatalAnswerPausesUntilTheUserAsks() {
    QVERIFY(Ip({"addr", "add", std::string(kSecondAddress) + "/24", "dev", "d0"}));
    std::ofstream("script.json") << R"([{"body": "good {myip}\ngood {myip}\n"},
                                        {"body": "nohost\nnohost\n"}])";
    std::ofstream("morvath.ini") << "username: alice\npassword: s3cret\ncheckevery: 600\n"
                                    "protocol: dyndns2\nhostname: a.example.net,b.example.net\n";
    QTemporaryDir record;
    ServerProcess server({"--dyndns2", "accounts", "--script", "script.json"},
                         {"--record", record.path().toStdString()});
    TfrmKestrune form("http://" + server.address());
    const QString both_updated =
        QString::fromUtf8("þ a.example.net: updated to %1\nþ b.example.net: updated to %1\n");
    QTRY_VERIFY_WITH_TIMEOUT(form.Memo1->toPlainText().contains(both_updated.arg(kSecondAddress)),
                             10000);
    QTRY_VERIFY(!form.RunInProgress());
    QCOMPARE(CountFiles(record.path()), 1);

    // The address moves; the provider refuses the host names.
    QVERIFY(Ip({"addr", "del", std::string(kSecondAddress) + "/24", "dev", "d0"}));
    QVERIFY(Ip({"addr", "add", std::string(kFirstAddress) + "/24", "dev", "d0"}));
    const QString paused = QString::fromUtf8(
        "þ No automatic updates until morvath.ini changes: the service answered \"a.example.net: "
        "no such host name in this account (\"nohost\")\".");
    QTRY_VERIFY_WITH_TIMEOUT(form.Memo1->toPlainText().contains(paused), 10000);
    QTRY_VERIFY(!form.RunInProgress());
    QCOMPARE(CountFiles(record.path()), 2);
    QVERIFY2(form.RxTrayIcon->ToolTip().contains("Paused: a.example.net: no such host name"),
             qPrintable(form.RxTrayIcon->ToolTip()));

    // Checks send nothing while paused; the user's click does.
    form.TimerElapsed(TFormTimer::kCheck);
    QTRY_VERIFY(!form.RunInProgress());
    QCOMPARE(CountFiles(record.path()), 2);
    form.UpdateNowClicked();
    QTRY_VERIFY_WITH_TIMEOUT(CountFiles(record.path()) == 3, 10000);
    QTRY_VERIFY(!form.RunInProgress());
  }

 private:
  std::optional<TNetworkNamespace> namespace_;
  QTemporaryDir work_dir_;
};

QTEST_MAIN(KeepCurrentWindowTest)
#include "KeepCurrentWindowTest.moc"
