// "passwordfrom: credential NAME": a credential the service manager hands
// over, as systemd's LoadCredential= does into $CREDENTIALS_DIRECTORY.
#ifndef KESTRUNE_UPDATE_SECRET_PASSWORDCREDENTIAL_H_
#define KESTRUNE_UPDATE_SECRET_PASSWORDCREDENTIAL_H_

#include <memory>
#include <string>

#include "update/secret/PasswordSource.h"

std::unique_ptr<TPasswordSource> MakeCredentialSource(const std::string& name);

#endif  // KESTRUNE_UPDATE_SECRET_PASSWORDCREDENTIAL_H_
