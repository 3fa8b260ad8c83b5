// "passwordfrom: file PATH": the first line of a file only its owner can read.
#ifndef KESTRUNE_UPDATE_SECRET_PASSWORDFILE_H_
#define KESTRUNE_UPDATE_SECRET_PASSWORDFILE_H_

#include <memory>
#include <string>

#include "update/secret/PasswordSource.h"

std::unique_ptr<TPasswordSource> MakeFileSource(const std::string& path);

#endif  // KESTRUNE_UPDATE_SECRET_PASSWORDFILE_H_
