/*
 * Fills the dialog's fields from the settings file, judges what is typed into them and writes the
 * differences back. The constructor records the starting values in opened_, and that baseline
 * decides later what Save has to write and which choices ChoicesOffered counts. Check judges one
 * field against the whole set of values, since the protocol, password place and address source
 * decide which other fields matter. Save runs Check over the fields before it converts any text,
 * then stores the password, writes the file and sets the start at login, in that order. The
 * baseline moves to the new values once all of that has succeeded.
 */
#include "app/SettingsForm.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "update/address/CheckPages.h"
#include "update/address/LocalAddress.h"
#include "update/secret/Keyring.h"
#include "update/settings/DefaultServer.h"
#include "update/settings/Dyndns2Settings.h"
#include "update/settings/SettingsFile.h"
#include "update/settings/SettingsPlace.h"
#include "update/settings/SettingsWriter.h"
#include "update/settingscheck/SettingsCheck.h"
#include "update/text/LenientInteger.h"
#include "update/text/Windows1252.h"
#include "update/text/WipeText.h"

namespace {

// The file's checkevery counts seconds and the dialog's field counts minutes; MinutesOf and Save
// convert between them with this.
constexpr int kSecondsPerMinute = 60;
constexpr char kRouterValue[] = "router";
// Written to passwordfrom by Save and compared exactly with what the reader gives for it; any
// other non-empty value opens as kOtherPasswordPlace.
constexpr char kKeyringValue[] = "keyring";

#ifdef _WIN32
constexpr char kNewLineEnd[] = "\r\n";
#else
constexpr char kNewLineEnd[] = "\n";
#endif

// The settings file's key for a text field.
const char* KeyOf(TSettingsField field) {
  // The default stands for kCheckPagesField, so a new text field needs a case of its own or it
  // would be taken for checkip.
  switch (field) {
    case kUserNameField:
      return "username";
    case kPasswordField:
      return "password";
    case kServerField:
      return "server";
    case kHostNamesField:
      return "hostname";
    default:
      return "checkip";
  }
}

// Makes a reader's phrase fit for the dialog: "no answer" becomes "No answer." Only a plain a to z
// is raised, so a first letter outside ASCII stays as it is, and an empty text becomes a lone full
// stop.
std::string Sentence(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text + ".";
}

// Why `utf8` cannot go into the file, or empty.
std::string TextProblem(const std::string& utf8) {
  // An empty result promises that the conversion succeeds, and Check and Save dereference
  // Utf8ToWindows1252 on the strength of it.
  const std::optional<std::string> bytes = Utf8ToWindows1252(utf8);
  if (!bytes) return "It holds a character the settings file cannot hold.";
  return UnwritableValueProblem(*bytes);
}

// The first of a protocol reading's problems as a refusal, else nothing.
std::optional<TFieldMessage> Refusal(const TDyndns2Settings& read) {
  if (read.problems.empty()) return std::nullopt;
  return TFieldMessage{Sentence(read.problems.front()), true};
}

// Looks at the choice in the dialog, not the one in the file, so the messages of the server, host
// names and user name can change when the protocol does.
bool Dyndns2Chosen(const TSettingsValues& values) {
  return values[kProtocolField].number == kDyndns2ProtocolChoice;
}

// Rounds up, so that a short interval does not show as 0, which the dialog labels "Off": 1 second
// gives (1 + 59) / 60 = 1 and 61 seconds give 120 / 60 = 2. The sum is made in 64 bits because
// adding 59 to the largest 32-bit number would overflow.
int MinutesOf(const std::string& seconds_text) {
  const std::int32_t seconds = ParseLenientInteger(seconds_text);
  if (seconds <= 0) return 0;
  return static_cast<int>((static_cast<std::int64_t>(seconds) + kSecondsPerMinute - 1) /
                          kSecondsPerMinute);
}

}  // namespace

TSettingsForm::TSettingsForm(std::string path, TStartAtLogin& start_at_login)
    : path_(std::move(path)), start_at_login_(start_at_login) {
  // Stays at its defaults when there is no path, no file or no readable file, so the fields are
  // still filled below; file_problem_ is what stops Save in the first and last case.
  TClientSettings settings;
  if (path_.empty()) {
    file_problem_ = "There is no home folder to keep the settings in.";
  } else {
    TSettingsAtPath file = ReadSettingsAt(path_);
    // A file that is there but gave no bytes is a problem; one that does not exist is not, and
    // Save then starts from an empty text.
    if (file.exists && !file.bytes) {
      file_problem_ =
          "The settings file " + path_ + " cannot be read, so nothing is saved over it.";
    } else if (file.bytes) {
      ReadSettingsText(*file.bytes, settings);
      // The raw text may hold the password line, so it is wiped as soon as it has been read into
      // settings.
      WipeText(*file.bytes);
    }
  }
  keyring_available_ = KeyringAvailable();
  opened_[kServerField].text = Windows1252ToUtf8(settings.ServerFromFile);
  // When neither test holds, the number keeps its initial 0, which is kOwnProtocolChoice.
  if (UsesDyndns2(settings)) {
    opened_[kProtocolField].number = kDyndns2ProtocolChoice;
  } else if (UnknownProtocol(settings)) {
    opened_[kProtocolField].number = kOtherProtocolChoice;
    other_protocol_ = settings.Protocol;
  }
  opened_[kHostNamesField].text = Windows1252ToUtf8(settings.HostName);
  update_path_ = settings.UpdatePath;
  opened_[kUserNameField].text = Windows1252ToUtf8(settings.UserName);
  if (settings.PasswordFrom == kKeyringValue) {
    opened_[kPasswordPlaceField].number = kKeyringPasswordPlace;
    // The entry is looked up under the file's user name, the same name Save files it under.
    TPasswordAnswer answer = MakeKeyringSource(settings.UserName)->Read();
    if (answer.password) {
      opened_[kPasswordField].text = Windows1252ToUtf8(*answer.password);
      WipeText(*answer.password);
    } else {
      // The password field stays empty, and Check shows this reason beside the password's place
      // until something is typed.
      keyring_problem_ = answer.problem;
    }
  } else if (!settings.PasswordFrom.empty()) {
    opened_[kPasswordPlaceField].number = kOtherPasswordPlace;
  } else {
    opened_[kPasswordField].text = Windows1252ToUtf8(settings.Password);
    // A new file keeps the password out of the plain file where a store
    // answers; a file that has a password line keeps it there.
    const bool new_account = settings.Password.empty() && settings.UserName.empty();
    // Both lines must be missing for an account to count as new: a file with a user name but no
    // password opens with the settings file as the place.
    opened_[kPasswordPlaceField].number =
        new_account && keyring_available_ ? kKeyringPasswordPlace : kFilePasswordPlace;
  }
  // Done for all three places, since a file can hold a password line even when passwordfrom names
  // another source.
  WipeText(settings.Password);
  // A number outside the field's range is brought to its nearer end: -3 shows as 0 and 300 as 250.
  // The clamped number is also the baseline, so the file's own line stays until the user changes
  // the field.
  opened_[kAddressNumberField].number = std::clamp(ParseLenientInteger(settings.UseIPIndex),
                                                   kSettingsFields[kAddressNumberField].minimum,
                                                   kSettingsFields[kAddressNumberField].maximum);
  const TCheckIPSetting check_ip = ParseCheckIP(settings.CheckIP);
  if (check_ip.kind == TCheckIPSetting::TKind::kRouter) {
    // The local address needs no branch, as its index is the initial 0.
    opened_[kAddressSourceField].number = kRouterAddressSource;
  } else if (check_ip.kind != TCheckIPSetting::TKind::kLocal) {
    // A value that could not be understood lands here too, so its text stays visible and Check can
    // explain what is wrong with it.
    opened_[kAddressSourceField].number = kCheckPagesAddressSource;
    opened_[kCheckPagesField].text = Windows1252ToUtf8(settings.CheckIP);
  }
  // 90000 seconds are 1500 minutes and show as 1440; the file keeps its 90000 unless the field is
  // changed.
  opened_[kCheckEveryField].number =
      std::min(MinutesOf(settings.CheckEvery), kSettingsFields[kCheckEveryField].maximum);
  opened_[kStartAtLoginField].checked = start_at_login_.Enabled();
}

// Wipes the baseline's copy of the password; copies in the values a caller holds are the caller's
// to wipe.
TSettingsForm::~TSettingsForm() { WipeText(opened_[kPasswordField].text); }

int TSettingsForm::ChoicesOffered(TSettingsField field) const {
  // The last choice's index equals the number of choices before it, so returning
  // kOtherPasswordPlace, which is 2, offers the first two. As Save moves the baseline, the last
  // choice is no longer offered once another has been saved.
  if (field == kPasswordPlaceField && opened_[field].number != kOtherPasswordPlace) {
    return kOtherPasswordPlace;
  }
  if (field == kProtocolField && opened_[field].number != kOtherProtocolChoice) {
    return kOtherProtocolChoice;
  }
  return kSettingsFields[field].choice_count;
}

bool TSettingsForm::Enabled(TSettingsField field, const TSettingsValues& values) {
  if (field == kPasswordField) return values[kPasswordPlaceField].number != kOtherPasswordPlace;
  if (field == kHostNamesField) return Dyndns2Chosen(values);
  const int source = values[kAddressSourceField].number;
  if (field == kAddressNumberField) return source == kLocalAddressSource;
  if (field == kCheckPagesField) return source == kCheckPagesAddressSource;
  return true;
}

// A message with refused set blocks Save; one without it is a remark the user may ignore. A field
// that is off is not refused, whatever text was left in it.
TFieldMessage TSettingsForm::Check(TSettingsField field, const TSettingsValues& values) const {
  const TFieldValue& value = values[field];
  switch (field) {
    case kServerField: {
      if (const std::string problem = TextProblem(value.text); !problem.empty()) {
        return {problem, true};
      }
      if (value.text.empty()) {
        return {"Empty: the server named on the command line, else " + std::string(kDefaultServer) +
                    ", is used.",
                false};
      }
      // TextProblem found nothing, so the conversion has a value here.
      const std::string server = *Utf8ToWindows1252(value.text);
      const std::vector<std::string> notes = ValueBlankNotes(KeyOf(field), server);
      // Blanks noted in the server refuse it, while for the user name and password below the same
      // kind of note is just shown.
      if (!notes.empty()) return {Sentence(notes.front()), true};
      if (!Dyndns2Chosen(values)) return {};
      const TDyndns2Settings read = ReadDyndns2Server(server);
      if (const auto refusal = Refusal(read)) return *refusal;
      // A server reached without encryption is pointed out but can be saved.
      return {read.secure ? "" : Sentence(kClearPasswordNote), false};
    }
    case kProtocolField:
      // Refusing this choice keeps Save from writing anything until one of the other two protocols
      // is picked.
      if (value.number == kOtherProtocolChoice) {
        return {Sentence(ProtocolProblem(other_protocol_)), true};
      }
      if (value.number == kDyndns2ProtocolChoice) {
        // The path is the file's alone, but a run would refuse it as well.
        return Refusal(ReadDyndns2Path(update_path_)).value_or(TFieldMessage{});
      }
      return {};
    case kHostNamesField: {
      if (!Enabled(field, values))
        return {"Used only with dyndns2: the service's own protocol updates your account's name.",
                false};
      if (const std::string problem = TextProblem(value.text); !problem.empty()) {
        return {problem, true};
      }
      return Refusal(ReadDyndns2HostNames(*Utf8ToWindows1252(value.text)))
          .value_or(TFieldMessage{});
    }
    case kPasswordPlaceField:
      // Refused even when the file itself names the keyring, because Save would have nowhere to
      // store the password.
      if (value.number == kKeyringPasswordPlace && !keyring_available_) {
        return {"No secret store answers: keep the password in the settings file.", true};
      }
      // No refusal is needed here: the empty password is refused by its own field.
      if (value.number == kKeyringPasswordPlace && !keyring_problem_.empty() &&
          values[kPasswordField].text.empty()) {
        return {Sentence(keyring_problem_), false};
      }
      return {};
    case kUserNameField:
    case kPasswordField: {
      if (!Enabled(field, values)) return {};
      if (const std::string problem = TextProblem(value.text); !problem.empty()) {
        return {problem, true};
      }
      if (value.text.empty()) {
        return {field == kUserNameField ? "Not set: the service needs your user name."
                                        : "Not set: the service needs your password.",
                true};
      }
      const std::string bytes = *Utf8ToWindows1252(value.text);
      if (field == kUserNameField && Dyndns2Chosen(values)) {
        if (const auto refusal = Refusal(ReadDyndns2UserName(bytes))) return *refusal;
      }
      const std::vector<std::string> notes = ValueBlankNotes(KeyOf(field), bytes);
      return {notes.empty() ? "" : Sentence(notes.front()), false};
    }
    case kAddressNumberField:
      if (!Enabled(field, values)) return {};
      // Asks with the number as text, the form useip# has in the file. The answer is shown as
      // information and does not block saving.
      return {Sentence(LocalPickText(ChooseLocalAddress(std::to_string(value.number)))), false};
    case kCheckPagesField: {
      if (!Enabled(field, values)) return {};
      if (const std::string problem = TextProblem(value.text); !problem.empty()) {
        return {problem, true};
      }
      const TCheckIPSetting pages = ParseCheckIP(*Utf8ToWindows1252(value.text));
      // Text that parses as the local source, though check pages were chosen, would be read back
      // from the file as this machine's own address, so it is refused.
      if (pages.kind == TCheckIPSetting::TKind::kLocal) {
        return {"Name at least one check page, such as http://checkip.example.net/.", true};
      }
      if (pages.kind == TCheckIPSetting::TKind::kInvalid) return {Sentence(pages.problem), true};
      return {};
    }
    default:
      return {};
  }
}

std::string TSettingsForm::Save(const TSettingsValues& values) {
  // An early return anywhere below leaves opened_ as it was, so the next Save finds the same
  // differences and tries them all again.
  if (!file_problem_.empty()) return file_problem_;
  for (int field = 0; field < kSettingsFieldCount; ++field) {
    if (Check(static_cast<TSettingsField>(field), values).refused) {
      return "Nothing was saved: a field needs your attention.";
    }
  }

  // Collects one entry per key to change; an entry without a value stands for taking the line out.
  std::vector<TSettingChange> changes;
  if (values[kServerField].text != opened_[kServerField].text) {
    changes.push_back({"server", values[kServerField].text.empty()
                                     ? std::nullopt
                                     : Utf8ToWindows1252(values[kServerField].text)});
  }
  const int protocol = values[kProtocolField].number;
  if (protocol != opened_[kProtocolField].number) {
    // No line at all is the service's own protocol, as before there was a choice.
    changes.push_back({"protocol", protocol == kDyndns2ProtocolChoice
                                       ? std::optional<std::string>(kDyndns2Protocol)
                                       : std::nullopt});
  }
  // Names typed and then left behind by going back to the service's own
  // protocol are not saved, as a field that is off counts for nothing.
  if (protocol == kDyndns2ProtocolChoice &&
      values[kHostNamesField].text != opened_[kHostNamesField].text) {
    changes.push_back({"hostname", *Utf8ToWindows1252(values[kHostNamesField].text)});
  }
  if (values[kUserNameField].text != opened_[kUserNameField].text) {
    changes.push_back({"username", *Utf8ToWindows1252(values[kUserNameField].text)});
  }
  const int place = values[kPasswordPlaceField].number;
  const bool place_changed = place != opened_[kPasswordPlaceField].number;
  const bool password_changed = values[kPasswordField].text != opened_[kPasswordField].text;
  // The store is written before the file, so the file's password line is not given up until the
  // keyring has the password.
  if (place == kKeyringPasswordPlace &&
      (place_changed || password_changed ||
       values[kUserNameField].text != opened_[kUserNameField].text)) {
    // Filed under the user name, so a new name files it anew; the plain
    // file then holds no password at all.
    std::string password = *Utf8ToWindows1252(values[kPasswordField].text);
    std::string problem;
    const bool stored =
        StoreKeyringPassword(*Utf8ToWindows1252(values[kUserNameField].text), password, problem);
    WipeText(password);
    // The file has not been touched yet, so a failure here leaves its password line in place.
    if (!stored) return "The password could not be kept in the secret store: " + problem;
    changes.push_back({"passwordfrom", kKeyringValue});
    changes.push_back({"password", std::nullopt});
  } else if (place == kFilePasswordPlace && (place_changed || password_changed)) {
    changes.push_back({"passwordfrom", std::nullopt});
    changes.push_back({"password", *Utf8ToWindows1252(values[kPasswordField].text)});
  }
  const int source = values[kAddressSourceField].number;
  const bool source_changed = source != opened_[kAddressSourceField].number;
  // An unchanged source is not written again, and page addresses typed before switching to another
  // source are dropped.
  if (source == kLocalAddressSource && source_changed) {
    changes.push_back({"checkip", std::nullopt});
  } else if (source == kRouterAddressSource && source_changed) {
    changes.push_back({"checkip", kRouterValue});
  } else if (source == kCheckPagesAddressSource &&
             (source_changed || values[kCheckPagesField].text != opened_[kCheckPagesField].text)) {
    changes.push_back({"checkip", *Utf8ToWindows1252(values[kCheckPagesField].text)});
  }
  if (values[kAddressNumberField].number != opened_[kAddressNumberField].number) {
    changes.push_back({"useip#", std::to_string(values[kAddressNumberField].number)});
  }
  const int minutes = values[kCheckEveryField].number;
  if (minutes != opened_[kCheckEveryField].number) {
    // 5 minutes are written as 300, and 0 takes the line out. An interval of 90 seconds opens as 2
    // minutes and stays 90 in the file while the field is left at 2.
    changes.push_back({"checkevery", minutes <= 0 ? std::nullopt
                                                  : std::optional<std::string>(std::to_string(
                                                        minutes * kSecondsPerMinute))});
  }

  // With nothing but the start at login changed, the file is neither read nor written.
  if (!changes.empty()) {
    // The file as it is now, so that what was written into it by hand
    // while the dialog was open stays too.
    TSettingsAtPath file = ReadSettingsAt(path_);
    if (file.exists && !file.bytes) {
      return "The settings file " + path_ + " cannot be read, so nothing is saved over it.";
    }
    std::string bytes = ApplySettingChanges(file.bytes.value_or(""), changes, kNewLineEnd);
    const bool written = WriteSettingsAt(path_, bytes);
    // The copies are wiped before the result of the write is looked at, so that a failed write
    // clears them as well.
    WipeText(bytes);
    if (file.bytes) WipeText(*file.bytes);
    for (TSettingChange& change : changes) {
      if (change.value) WipeText(*change.value);
    }
    if (!written) return "The settings file " + path_ + " could not be written.";
  }

  const bool login = values[kStartAtLoginField].checked;
  // Comes last, so a failure here is reported when the file has already been written.
  if (login != opened_[kStartAtLoginField].checked) {
    std::string problem;
    if (!start_at_login_.Set(login, problem)) return problem;
  }
  // Makes what was saved the new baseline: saving again without an edit changes nothing.
  opened_ = values;
  return {};
}
