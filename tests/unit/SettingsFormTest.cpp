// The settings dialog's rules without a toolkit: what its protocol and host
// name fields show of a file, the message beside each, and what Save
// writes of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/SettingsForm.h"
#include "tests/support/ScratchDirectory.h"

namespace {

// The form needs a start-at-login object; this one changes nothing on the machine. Set refuses and
// gives a reason, while the save tests expect Save to succeed.
class NoStartAtLogin : public TStartAtLogin {
 public:
  bool Enabled() const override { return false; }
  bool Set(bool, std::string& problem) override {
    problem = "not in this test";
    return false;
  }
};

using Edit = std::function<void(TSettingsValues&)>;

// Captures by value, since the edits are kept in tables and run long after this call. Host names
// are set only along with dyndns2; going back to the own protocol leaves the field's text
// standing, as a user's change of mind would.
Edit Choose(TProtocolChoice protocol, std::string host_names = {}) {
  return [protocol, host_names](TSettingsValues& values) {
    values[kProtocolField].number = protocol;
    if (protocol == kDyndns2ProtocolChoice) values[kHostNamesField].text = host_names;
  };
}

Edit Type(TSettingsField field, std::string text) {
  return [field, text](TSettingsValues& values) { values[field].text = text; };
}

// The second edit works on what the first one left, so the order of the arguments matters.
Edit Both(Edit first, Edit second) {
  return [first, second](TSettingsValues& values) {
    first(values);
    second(values);
  };
}

// Opened in binary mode so that CR LF arrives unchanged on Windows too. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class SettingsFormTest : public testing::Test {
 protected:
  // Runs before each test's body, and so before a form is created. The variable stays set for the
  // rest of the process.
  void SetUp() override {
#ifndef _WIN32
    // No secret store here: the password stays where the file keeps it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
#endif
  }

  // Worked out from the current directory at each call, so it depends on the scratch directory
  // still being the current one.
  std::string Path() const { return (std::filesystem::current_path() / "morvath.ini").string(); }

  ScratchDirectory scratch_;
  NoStartAtLogin start_at_login_;
};

// Without a protocol line the form opens with the service's own protocol.
const std::string kAccount = "username: alice\npassword: pw\n";
// Protocol and host name stand before the account, which lets the save cases tell a line changed
// in place from one added at the end.
const std::string kDyndns2Account =
    "protocol: dyndns2\nhostname: a.example.net\nusername: alice\npassword: pw\n";

struct SaveCase {
  const char* name;
  std::string before;
  // Empty where the file is saved as it was opened.
  Edit edit;
  // The whole file, byte for byte, so comments, unknown keys and line ends count as well.
  std::string after;
};

// A changed value keeps its line's place, and a new line goes to the end with the line end the
// file already uses. AnUnknownProtocolGivesWayToTheChosenOne shows both: "protocol: dyndns3"
// becomes "protocol: dyndns2" at the top, and the hostname line follows after the account.
// Returning to the own protocol removes the protocol line but leaves an existing hostname line,
// whereas names typed and then given up are not written.
const SaveCase kSaveCases[] = {
    {"UntouchedFileGainsNoProtocolLine", kAccount, {}, kAccount},
    {"HostNameLineWithoutProtocolStays",
     kAccount + "hostname: old.example.net\n",
     {},
     kAccount + "hostname: old.example.net\n"},
    {"UntouchedDyndns2FileKeepsEveryByte", kDyndns2Account, {}, kDyndns2Account},
    {"ChoosingDyndns2AddsItsLinesWithTheFilesLineEnd",
     "# mine\r\nusername: alice\r\npassword: pw\r\nfuture: kept\r\n",
     Choose(kDyndns2ProtocolChoice, "home.example.org, nas.example.org"),
     "# mine\r\nusername: alice\r\npassword: pw\r\nfuture: kept\r\nprotocol: dyndns2\r\n"
     "hostname: home.example.org, nas.example.org\r\n"},
    {"HostNamesChangeInPlace", kDyndns2Account,
     Type(kHostNamesField, "b.example.net,c.example.net"),
     "protocol: dyndns2\nhostname: b.example.net,c.example.net\nusername: alice\npassword: pw\n"},
    {"TheOwnProtocolDropsTheProtocolLineAndKeepsTheNames", kDyndns2Account,
     Choose(kOwnProtocolChoice), "hostname: a.example.net\nusername: alice\npassword: pw\n"},
    {"NamesLeftBehindByGoingBackAreNotSaved", kAccount,
     Both(Choose(kDyndns2ProtocolChoice, "a.example.net"), Choose(kOwnProtocolChoice)), kAccount},
    {"AnUnknownProtocolGivesWayToTheChosenOne", "protocol: dyndns3\n" + kAccount,
     Choose(kDyndns2ProtocolChoice, "a.example.net"),
     "protocol: dyndns2\n" + kAccount + "hostname: a.example.net\n"},
};

// Adds only the parameter interface, because SettingsFormTest already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class SettingsFormSaveTest : public SettingsFormTest,
                             public testing::WithParamInterface<SaveCase> {};

TEST_P(SettingsFormSaveTest, SavesWhatTheFormShowsWhenOpenedAgain) {
  const SaveCase& c = GetParam();
  ScratchDirectory::Write(Path(), c.before);
  TSettingsValues values;
  {
    // The inner block ends this form before the file is read back, so the second form starts from
    // the file alone.
    TSettingsForm form(Path(), start_at_login_);
    values = form.Opened();
    // Calling an empty std::function throws, hence the test first.
    if (c.edit) c.edit(values);
    // An empty string means that the save succeeded; otherwise it holds the message.
    ASSERT_EQ(form.Save(values), "");
  }
  EXPECT_EQ(ReadAll(Path()), c.after);

  TSettingsForm again(Path(), start_at_login_);
  EXPECT_EQ(again.Opened()[kProtocolField].number, values[kProtocolField].number);
  // With the own protocol the two may rightly differ: after NamesLeftBehindByGoingBackAreNotSaved
  // the values still hold "a.example.net", while the saved file has no hostname line.
  if (values[kProtocolField].number == kDyndns2ProtocolChoice) {
    EXPECT_EQ(again.Opened()[kHostNamesField].text, values[kHostNamesField].text);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFormSaveTest, testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MessageCase {
  const char* name;
  std::string before;
  Edit edit;
  // The field whose message is read, which need not be the one edited. A bad updatepath has no
  // field of its own in these cases and is reported beside the protocol.
  TSettingsField field;
  std::string message;
  // Separate from the message, since a text can be mere advice: a plain HTTP server gets one and
  // may still be saved.
  bool refused;
};

// Gives "h0,h1,h2" for 3 and an empty string for 0. The table asks for 21, one more than a request
// may carry.
std::string ManyNames(int count) {
  std::string names;
  for (int i = 0; i < count; ++i) names += (i ? "," : "") + std::string("h") + std::to_string(i);
  return names;
}

const MessageCase kMessageCases[] = {
    {"HostNamesSayWhyTheyAreOffForTheOwnProtocol",
     kAccount,
     {},
     kHostNamesField,
     "Used only with dyndns2: the service's own protocol updates your account's name.",
     false},
    {"SeveralValidHostNames", kAccount, Choose(kDyndns2ProtocolChoice, "a.example.net, b.example"),
     kHostNamesField, "", false},
    {"InvalidHostName", kAccount, Choose(kDyndns2ProtocolChoice, "home.example.org, bad_name"),
     kHostNamesField, "Hostname: \"bad_name\" is not a host name.", true},
    {"NoHostName", kAccount, Choose(kDyndns2ProtocolChoice, ""), kHostNamesField,
     "No host name: \"hostname\" names the host names to update.", true},
    {"TooManyHostNames", kAccount, Choose(kDyndns2ProtocolChoice, ManyNames(21)), kHostNamesField,
     "Hostname: 21 host names, at most 20 fit in one request.", true},
    {"HostNameTheFileCannotHold", kAccount, Choose(kDyndns2ProtocolChoice, "\xCF\x80.example"),
     kHostNamesField, "It holds a character the settings file cannot hold.", true},
    {"ColonInTheUserNameWithDyndns2", kDyndns2Account, Type(kUserNameField, "al:ice"),
     kUserNameField, "The user name contains \":\", which basic authentication cannot carry.",
     true},
    {"ColonInTheUserNameWithTheOwnProtocol", kAccount, Type(kUserNameField, "al:ice"),
     kUserNameField, "", false},
    {"ServerWithAPathWithDyndns2", kDyndns2Account,
     Type(kServerField, "members.example.org/nic/update"), kServerField,
     "The server \"members.example.org/nic/update\" is not a host name or IPv4 address (scheme, "
     "host and port only).",
     true},
    {"ServerWithAPathWithTheOwnProtocol", kAccount,
     Type(kServerField, "members.example.org/nic/update"), kServerField, "", false},
    {"PlainHttpServerWithDyndns2", kDyndns2Account,
     Type(kServerField, "http://members.example.org"), kServerField,
     "Without HTTPS: the password travels in clear.", false},
    {"PlainHttpServerInCapitalsWithDyndns2", kDyndns2Account,
     Type(kServerField, "HTTP://members.example.org"), kServerField,
     "Without HTTPS: the password travels in clear.", false},
    {"HttpsServerInCapitalsWithDyndns2", kDyndns2Account,
     Type(kServerField, "HTTPS://members.example.org"), kServerField, "", false},
    {"UnknownProtocolOfTheFile",
     "protocol: DynDNS2\n" + kAccount,
     {},
     kProtocolField,
     "Protocol: \"DynDNS2\" is none this client speaks: \"dyndns2\", or no protocol line for the "
     "service's own.",
     true},
    {"UpdatePathOfTheFileWithDyndns2", kAccount + "updatepath: nic/update\n",
     Choose(kDyndns2ProtocolChoice, "a.example.net"), kProtocolField,
     "Updatepath: \"nic/update\" is not a path (it starts with \"/\", at most 200 characters).",
     true},
    {"UpdatePathOfTheFileWithTheOwnProtocol",
     kAccount + "updatepath: nic/update\n",
     {},
     kProtocolField,
     "",
     false},
};

class SettingsFormMessageTest : public SettingsFormTest,
                                public testing::WithParamInterface<MessageCase> {};

// Check works on the edited values without saving them, so the message can be had before Save is
// tried.
TEST_P(SettingsFormMessageTest, ShowsTheCheckBesideTheFieldAndSavesNothingRefused) {
  const MessageCase& c = GetParam();
  ScratchDirectory::Write(Path(), c.before);
  TSettingsForm form(Path(), start_at_login_);
  TSettingsValues values = form.Opened();
  if (c.edit) c.edit(values);
  const TFieldMessage message = form.Check(c.field, values);
  EXPECT_EQ(message.text, c.message);
  EXPECT_EQ(message.refused, c.refused);
  // One refused field holds back the whole save, and the file must keep its old bytes. For the
  // other entries Save is not called here.
  if (c.refused) {
    EXPECT_EQ(form.Save(values), "Nothing was saved: a field needs your attention.");
    EXPECT_EQ(ReadAll(Path()), c.before);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, SettingsFormMessageTest, testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The third choice stands for a protocol the client does not know and is offered only if the file
// names one. A protocol line without a value counts as the own protocol and offers two choices.
TEST_F(SettingsFormTest, HostNamesCountOnlyWithDyndns2AndTheThirdProtocolOnlyForAnUnknownOne) {
  const struct {
    std::string before;
    int choices;
    int opened;
  } cases[] = {
      {kAccount, 2, kOwnProtocolChoice},
      {"protocol:\n" + kAccount, 2, kOwnProtocolChoice},
      {kDyndns2Account, 2, kDyndns2ProtocolChoice},
      {"protocol: dyndns3\n", 3, kOtherProtocolChoice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    ScratchDirectory::Write(Path(), c.before);
    TSettingsForm form(Path(), start_at_login_);
    EXPECT_EQ(form.ChoicesOffered(kProtocolField), c.choices);
    EXPECT_EQ(form.Opened()[kProtocolField].number, c.opened);
    // Depends only on the values passed in, not on a form, so a dialog can ask again after each
    // change.
    EXPECT_EQ(TSettingsForm::Enabled(kHostNamesField, form.Opened()),
              c.opened == kDyndns2ProtocolChoice);
  }
}

}  // namespace
