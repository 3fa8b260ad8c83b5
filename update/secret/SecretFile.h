// Reading a password that is the first line of a file of its own.
#ifndef KESTRUNE_UPDATE_SECRET_SECRETFILE_H_
#define KESTRUNE_UPDATE_SECRET_SECRETFILE_H_

#include <string>

#include "update/secret/PasswordSource.h"

// Who may read a password file besides its owner.
enum class TSecretFileReaders {
  kOwnerOnly,     // refused when anyone else may read it or it is not ours
  kAsHandedOver,  // a service manager's private directory already keeps others out
};

// The first line of the file at `path`: up to the first CR or LF, never
// more than kLongestSecret bytes. `what` names the file in the problem
// lines ("the password file /x").
TPasswordAnswer ReadSecretFile(const std::string& path, const std::string& what,
                               TSecretFileReaders readers);

// A password longer than this is no password but the wrong file.
constexpr std::size_t kLongestSecret = 4096;

#endif  // KESTRUNE_UPDATE_SECRET_SECRETFILE_H_
