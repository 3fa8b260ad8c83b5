// The settings dialog offscreen, typed into as a user would: what it shows
// of a file, what Save writes, what it refuses beside the field, and the
// autostart entry its check box puts in place.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/qt/AutostartEntry.h"
#include "app/qt/SettingsDialog.h"

namespace {

// Binary mode keeps CR LF pairs and single bytes as they are on disk, so the comparisons below are
// byte for byte. A file that cannot be opened reads as the empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Each test begins in an empty home, so the folder has to be made first. The unnamed stream is
// flushed and closed at the end of its statement, so a dialog opened next reads the whole file.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Looks the widget up by its object name, "field" followed by the field's number. A widget of
// another type under that name is not found either, and qFatal then ends the program, so callers
// use the result unchecked.
template <typename Widget>
Widget* Field(QDialog& dialog, TSettingsField field) {
  auto* widget = dialog.findChild<Widget*>(QStringLiteral("field%1").arg(field));
  if (widget == nullptr) qFatal("no field %d", field);
  return widget;
}

// The label beside a field carries the same number as the field, so one TSettingsField value
// reaches both.
QString Message(QDialog& dialog, TSettingsField field) {
  return dialog.findChild<QLabel*>(QStringLiteral("message%1").arg(field))->text();
}

// Selects all of a line edit's text and types over it.
void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) {
    // With no text the loop below sends no key, and the selected text would stay. Otherwise the
    // first character typed replaces the selection.
    QTest::keyClick(edit, Qt::Key_Backspace);
  }
  // One key event per character, as a keyboard layout with that letter
  // sends it; keyClicks takes Latin-1 only.
  for (const QChar c : text) {
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// Matches the whole visible caption, read as UTF-8. Like Field, it ends the program rather than
// return null.
QPushButton* Button(QDialog& dialog, const char* caption) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == QString::fromUtf8(caption)) return button;
  }
  qFatal("no button %s", caption);
}

}  // namespace

class SettingsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and again before every data row, so no settings
  // file or autostart entry carries over from one to the next. Replacing home_ deletes the
  // previous directory with all it holds.
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    qputenv("HOME", home_->path().toUtf8());
    // By the desktop convention this variable takes precedence over ~/.config. Left set by whoever
    // runs the tests, it could lead away from the temporary home, where the tests look for the
    // entry.
    qunsetenv("XDG_CONFIG_HOME");
    folder_ = home_->path().toStdString() + "/.config/kestrune";
    path_ = folder_ + "/morvath.ini";
    autostart_ = std::make_unique<TAutostartEntry>("/opt/my kestrune/kestrune", folder_);
  }

  void OpensWithWhatTheReaderReads() {
    // The file mixes a byte order mark, CR LF line ends, ö as the single byte F6, which is not
    // valid UTF-8, and a password that ends with a blank.
    WriteAll(path_,
             "\xEF\xBB\xBF# mine\r\nserver: members.example.net:8080\r\nusername: j\xF6rg\r\n"
             "password: a b \r\nuseip#: 3\r\n"
             "checkevery: 300\r\ncheckip: http://checkip.example.net/\r\n");
    TSettingsDialog dialog(path_, *autostart_);
    QCOMPARE(Field<QLineEdit>(dialog, kServerField)->text(),
             QStringLiteral("members.example.net:8080"));
    QCOMPARE(Field<QLineEdit>(dialog, kUserNameField)->text(), QString::fromUtf8("jörg"));
    // A file with its password line keeps it there.
    QCOMPARE(Field<QComboBox>(dialog, kPasswordPlaceField)->currentIndex(),
             int{kFilePasswordPlace});
    QCOMPARE(Field<QLineEdit>(dialog, kPasswordField)->text(), QStringLiteral("a b "));
    QCOMPARE(Field<QLineEdit>(dialog, kPasswordField)->echoMode(), QLineEdit::Password);
    // The file has both a useip# and a checkip line. The check pages are the source shown as
    // chosen, while the address number 3 is still displayed, in a field switched off.
    QCOMPARE(Field<QComboBox>(dialog, kAddressSourceField)->currentIndex(),
             int{kCheckPagesAddressSource});
    QCOMPARE(Field<QLineEdit>(dialog, kCheckPagesField)->text(),
             QStringLiteral("http://checkip.example.net/"));
    QVERIFY(Field<QLineEdit>(dialog, kCheckPagesField)->isEnabled());
    QVERIFY(!Field<QSpinBox>(dialog, kAddressNumberField)->isEnabled());
    QCOMPARE(Field<QSpinBox>(dialog, kAddressNumberField)->value(), 3);
    // The file counts in seconds and the field in minutes: 300 / 60 = 5.
    QCOMPARE(Field<QSpinBox>(dialog, kCheckEveryField)->value(), 5);
    QVERIFY(!Field<QCheckBox>(dialog, kStartAtLoginField)->isChecked());
    // The check's own words about the blank at the password's end.
    QCOMPARE(Message(dialog, kPasswordField),
             QStringLiteral("The password value ends with 1 blank, which is part of it."));

    // Saving what was opened leaves every byte as it was.
    const std::string before = ReadAll(path_);
    QTest::mouseClick(Button(dialog, kSaveCaption), Qt::LeftButton);
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    QCOMPARE(ReadAll(path_), before);
  }

  void SaveWritesTypedValuesAndKeepsOtherLines() {
    WriteAll(path_, "# my account\r\nusername: old\r\nfuture: kept\r\n");
    // Starts with a file that others can read, so that the 0600 expected at the end can only come
    // from saving.
    chmod(path_.c_str(), 0644);
    TSettingsDialog dialog(path_, *autostart_);
    TypeInto(Field<QLineEdit>(dialog, kUserNameField), QStringLiteral("alice"));
    TypeInto(Field<QLineEdit>(dialog, kPasswordField), QStringLiteral("pa:ss#1"));
    Field<QComboBox>(dialog, kAddressSourceField)->setCurrentIndex(kRouterAddressSource);
    // Ten minutes here, which the file must show as 600 seconds.
    Field<QSpinBox>(dialog, kCheckEveryField)->setValue(10);
    QTest::mouseClick(Button(dialog, kSaveCaption), Qt::LeftButton);
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    // The known username line is changed where it stands, and the unknown "future" line stays
    // between its neighbours. Settings the file lacked follow at the end with the file's own CR
    // LF, and the ':' and '#' in the password are written without escaping.
    QCOMPARE(ReadAll(path_),
             std::string("# my account\r\nusername: alice\r\nfuture: kept\r\npassword: pa:ss#1\r\n"
                         "checkip: router\r\ncheckevery: 600\r\n"));
    struct stat status;
    QCOMPARE(stat(path_.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds.
    QCOMPARE(status.st_mode & 0777, 0600u);
  }

  void RefusalsShowBesideTheFieldAndNothingIsSaved_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty user name")
        << int{kUserNameField} << QString() << "Not set: the service needs your user name.";
    QTest::newRow("character outside the code page")
        << int{kPasswordField} << QString::fromUtf8("π")
        << "It holds a character the settings file cannot hold.";
    QTest::newRow("blank in the server")
        << int{kServerField} << QStringLiteral("members.example.net ")
        << "The server value ends with 1 blank, which is part of it.";
    QTest::newRow("host name that is not one")
        << int{kHostNamesField} << QStringLiteral("home.example.org, bad_name")
        << "Hostname: \"bad_name\" is not a host name.";
    QTest::newRow("no host name for dyndns2")
        << int{kHostNamesField} << QString()
        << "No host name: \"hostname\" names the host names to update.";
    // An empty message column asks only that some message is shown, not which one.
    QTest::newRow("check page that is not a web page")
        << int{kCheckPagesField} << QStringLiteral("ftp://checkip.example.net/") << QString();
  }
  void RefusalsShowBesideTheFieldAndNothingIsSaved() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    const std::string before = "username: alice\npassword: pw\n";
    WriteAll(path_, before);
    TSettingsDialog dialog(path_, *autostart_);
    // A field that is switched off ignores key presses, so the choice that enables it has to come
    // before the typing. The same goes for the host names below.
    if (field == kCheckPagesField) {
      Field<QComboBox>(dialog, kAddressSourceField)->setCurrentIndex(kCheckPagesAddressSource);
    }
    if (field == kHostNamesField) {
      Field<QComboBox>(dialog, kProtocolField)->setCurrentIndex(kDyndns2ProtocolChoice);
    }
    TypeInto(Field<QLineEdit>(dialog, static_cast<TSettingsField>(field)), typed);
    const QString shown = Message(dialog, static_cast<TSettingsField>(field));
    if (message.isEmpty()) {
      QVERIFY2(!shown.isEmpty(), "a message beside the field");
    } else {
      QCOMPARE(shown, message);
    }
    QTest::mouseClick(Button(dialog, kSaveCaption), Qt::LeftButton);
    // Rejected is also the result of a dialog that nobody has closed, so this shows that Save did
    // not accept.
    QCOMPARE(dialog.result(), int{QDialog::Rejected});
    QCOMPARE(ReadAll(path_), before);
  }

  void Dyndns2IsChosenAndItsHostNamesTypedInTabOrder() {
    const std::string before = "# mine\nusername: alice\npassword: pw\n";
    WriteAll(path_, before);
    TSettingsDialog dialog(path_, *autostart_);
    // Tab moves the focus only in an active window, so this test shows the dialog and waits for
    // it, unlike the others.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* const host_names = Field<QLineEdit>(dialog, kHostNamesField);
    QVERIFY(!host_names->isEnabled());
    QCOMPARE(
        Message(dialog, kHostNamesField),
        QStringLiteral(
            "Used only with dyndns2: the service's own protocol updates your account's name."));

    Field<QLineEdit>(dialog, kServerField)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Field<QComboBox>(dialog, kProtocolField));
    // Off, the host names are passed over on the way to the user name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Field<QLineEdit>(dialog, kUserNameField));
    // Steps back to the protocol box, since the focus had moved on to the user name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(Field<QComboBox>(dialog, kProtocolField)->currentIndex(), int{kDyndns2ProtocolChoice});
    // The choice takes effect at once, before any saving: the field is enabled and its message
    // turns from an explanation into a demand.
    QVERIFY(host_names->isEnabled());
    QCOMPARE(Message(dialog, kHostNamesField),
             QStringLiteral("No host name: \"hostname\" names the host names to update."));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), host_names);
    TypeInto(host_names, QStringLiteral("home.example.org, nas.example.org"));
    QCOMPARE(Message(dialog, kHostNamesField), QString());
    QTest::mouseClick(Button(dialog, kSaveCaption), Qt::LeftButton);
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    // Both new lines end in LF alone, as the lines already in the file do.
    QCOMPARE(ReadAll(path_),
             before + "protocol: dyndns2\nhostname: home.example.org, nas.example.org\n");
  }

  void LineEndInAPastedPasswordIsRefused() {
    WriteAll(path_, "username: alice\npassword: pw\n");
    TSettingsDialog dialog(path_, *autostart_);
    // A line edit takes a pasted line end as it is.
    Field<QLineEdit>(dialog, kPasswordField)->setText(QStringLiteral("two\nlines"));
    QCOMPARE(Message(dialog, kPasswordField),
             QStringLiteral("A line break cannot be part of a value in the settings file."));
    QTest::mouseClick(Button(dialog, kSaveCaption), Qt::LeftButton);
    QCOMPARE(ReadAll(path_), std::string("username: alice\npassword: pw\n"));
  }

  void ShowButtonShowsThePassword() {
    TSettingsDialog dialog(path_, *autostart_);
    // The pointer is kept for the second click, so the test does not rely on the caption staying
    // the same.
    QPushButton* show = Button(dialog, kShowPasswordCaption);
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(Field<QLineEdit>(dialog, kPasswordField)->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(Field<QLineEdit>(dialog, kPasswordField)->echoMode(), QLineEdit::Password);
  }

  void StartAtLoginPutsTheAutostartEntryAndTakesItAway() {
    WriteAll(path_, "username: alice\npassword: pw\n");
    const std::string entry = home_->path().toStdString() + "/.config/autostart/kestrune.desktop";
    // The order matters: the first round starts without an entry and creates it, and the second
    // finds the box ticked because of that entry and removes it. A new dialog each round shows
    // that the state is read back from outside the dialog.
    for (const bool ticked : {true, false}) {
      TSettingsDialog dialog(path_, *autostart_);
      QCOMPARE(Field<QCheckBox>(dialog, kStartAtLoginField)->isChecked(), !ticked);
      QTest::mouseClick(Field<QCheckBox>(dialog, kStartAtLoginField), Qt::LeftButton);
      QTest::mouseClick(Button(dialog, kSaveCaption), Qt::LeftButton);
      QCOMPARE(dialog.result(), int{QDialog::Accepted});
      QCOMPARE(std::filesystem::exists(entry), ticked);
    }
    // Starting at login is kept in the entry alone, so neither round may touch the settings file.
    QCOMPARE(ReadAll(path_), std::string("username: alice\npassword: pw\n"));
  }

  void AutostartEntryQuotesWhatTheLauncherWouldRead() {
    const std::string text = AutostartEntryText("/opt/a \"b\" $c\\d %e/kestrune", "/home/x\\y");
    // Exec is escaped twice, once for the quoted argument and once for the desktop file's string
    // value. A quote or dollar sign thus gets two backslashes before it, one backslash becomes
    // four, and a percent sign is doubled because a single one starts a field code.
    QVERIFY(text.find("\nExec=\"/opt/a \\\\\"b\\\\\" \\\\$c\\\\\\\\d %%e/kestrune\" --tray\n") !=
            std::string::npos);
    // Path is a plain string value and is escaped once, so its one backslash becomes two.
    QVERIFY(text.find("\nPath=/home/x\\\\y\n") != std::string::npos);
    // A line break in the command would split the Exec line, so no text at all is returned.
    QCOMPARE(AutostartEntryText("/opt/a\nb", "/home/x"), std::string());
  }

 private:
  // Owns the temporary home and deletes it when replaced or destroyed.
  std::unique_ptr<QTemporaryDir> home_;
  std::string folder_;
  std::string path_;
  std::unique_ptr<TAutostartEntry> autostart_;
};

// Makes the QApplication that widgets need and then runs the private slots. The class is defined
// in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
