// The system's secret store, one backend per platform: the freedesktop
// Secret Service through libsecret, or the Windows Credential Manager. A
// password is filed under the account's user name. Every executable that
// asks for the keyring links exactly one backend.
#ifndef KESTRUNE_UPDATE_SECRET_KEYRING_H_
#define KESTRUNE_UPDATE_SECRET_KEYRING_H_

#include <memory>
#include <string>

#include "update/secret/PasswordSource.h"

// The password of `user_name` in the secret store. A locked or absent
// store, or no password there, is a problem to report, never a wait.
std::unique_ptr<TPasswordSource> MakeKeyringSource(const std::string& user_name);

// Files `password` under `user_name`, replacing what was there. False when
// the store is locked, absent or refuses; `problem` then says why.
bool StoreKeyringPassword(const std::string& user_name, const std::string& password,
                          std::string& problem);

// True when a secret store answers and is unlocked, so that offering it
// makes sense.
bool KeyringAvailable();

#endif  // KESTRUNE_UPDATE_SECRET_KEYRING_H_
