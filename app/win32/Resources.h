// Numbers of the resources in Kestrune.rc, shared by the resource script and
// the code (the resource compiler reads only the preprocessor's names).
#ifndef KESTRUNE_APP_WIN32_RESOURCES_H_
#define KESTRUNE_APP_WIN32_RESOURCES_H_

#define KESTRUNE_ICON 1

#endif  // KESTRUNE_APP_WIN32_RESOURCES_H_
