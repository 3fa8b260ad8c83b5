// The settings dialog's behaviour, whatever toolkit draws it: what each
// field shows of the settings file as the reader reads it, the message
// beside each field (checked by the rules --check-settings explains the
// file with), and saving, which writes only the keys whose fields changed.
// Texts are UTF-8 here, as the toolkits hand them over, and Windows-1252
// bytes in the file.
#ifndef KESTRUNE_APP_SETTINGSFORM_H_
#define KESTRUNE_APP_SETTINGSFORM_H_

#include <array>
#include <string>

#include "app/SettingsDesign.h"
#include "app/StartAtLogin.h"

// What a field holds: the text of a text or password field, the number of
// a number field, the index of a choice, the tick of a check box.
struct TFieldValue {
  std::string text;
  int number = 0;
  bool checked = false;
};
using TSettingsValues = std::array<TFieldValue, kSettingsFieldCount>;

struct TFieldMessage {
  std::string text;
  // True when the value cannot be saved as it is.
  bool refused = false;
};

class TSettingsForm {
 public:
  // Reads the settings file at `path` as a run would read it, and the
  // password from the keyring when the file says it is kept there.
  TSettingsForm(std::string path, TStartAtLogin& start_at_login);
  ~TSettingsForm();
  TSettingsForm(const TSettingsForm&) = delete;
  TSettingsForm& operator=(const TSettingsForm&) = delete;

  const std::string& Path() const { return path_; }
  // What the fields show when the dialog opens.
  const TSettingsValues& Opened() const { return opened_; }
  // Why nothing can be saved at all: there is no settings place, or the
  // file there cannot be read and so must not be written over. Empty
  // otherwise.
  const std::string& FileProblem() const { return file_problem_; }

  // How many of a choice field's choices are offered, from the first.
  int ChoicesOffered(TSettingsField field) const;
  // Fields that only count for one choice of another are off otherwise.
  static bool Enabled(TSettingsField field, const TSettingsValues& values);
  TFieldMessage Check(TSettingsField field, const TSettingsValues& values) const;

  // Writes the keys whose fields changed since the dialog opened into the
  // file as it is now, and puts the start at login in place or takes it
  // away. Nothing is written while a field is refused or the file cannot
  // be read; the message says why, and is empty when all went well.
  std::string Save(const TSettingsValues& values);

 private:
  const std::string path_;
  TStartAtLogin& start_at_login_;
  TSettingsValues opened_;
  std::string file_problem_;
  // A secret store answers, so that the password may be kept there.
  bool keyring_available_ = false;
  // Why the keyring could not give the password the file says it keeps.
  std::string keyring_problem_;
  // The file's protocol line when it names one this client does not speak,
  // and its updatepath line, which the dialog has no field for.
  std::string other_protocol_;
  std::string update_path_;
};

#endif  // KESTRUNE_APP_SETTINGSFORM_H_
