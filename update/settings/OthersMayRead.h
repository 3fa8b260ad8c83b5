// Whether a file that should be its owner's alone is: the settings file,
// whose password line others must not read, and a password's own file.
#ifndef KESTRUNE_UPDATE_SETTINGS_OTHERSMAYREAD_H_
#define KESTRUNE_UPDATE_SETTINGS_OTHERSMAYREAD_H_

#include <string>

// Why people other than its owner may read the open file `descriptor`, or
// that it is not ours: "others may read it (mode 0644)"; empty when only
// its owner may.
std::string OthersMayRead(int descriptor);

#endif  // KESTRUNE_UPDATE_SETTINGS_OTHERSMAYREAD_H_
