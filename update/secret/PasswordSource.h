// Where a run's password comes from, as the settings' "passwordfrom" line
// says: the password line itself, a file of its own, a credential the
// service manager hands over, or the system's secret store. The run asks a
// source for the password and never learns where it lived.
#ifndef KESTRUNE_UPDATE_SECRET_PASSWORDSOURCE_H_
#define KESTRUNE_UPDATE_SECRET_PASSWORDSOURCE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "update/settings/ClientSettings.h"

struct TPasswordAnswer {
  // The source's own copy of the password, when it read one. Whoever takes
  // it wipes it (WipeText) once it has served.
  std::optional<std::string> password;
  // Why there is none, in a line a person reads; never any part of a
  // password.
  std::string problem;
  // Or the settings' password line itself, lent rather than copied: the
  // settings keep it for later runs as they always did.
  const std::string* kept = nullptr;

  // The password from whichever of the two holds it; none when there is none.
  std::optional<std::string_view> Text() const {
    if (kept != nullptr) return *kept;
    if (password) return *password;
    return std::nullopt;
  }
};

class TPasswordSource {
 public:
  virtual ~TPasswordSource() = default;
  // Where the password is looked for, in a few words that fit after
  // "password: from ", for example "the settings file's password line".
  virtual std::string Where() const = 0;
  virtual TPasswordAnswer Read() = 0;
};

// The source that `settings` name by their PasswordFrom: the password line
// when it is empty; a source whose Read says what is wrong when it names
// none this program knows.
std::unique_ptr<TPasswordSource> MakePasswordSource(const TClientSettings& settings);

#endif  // KESTRUNE_UPDATE_SECRET_PASSWORDSOURCE_H_
