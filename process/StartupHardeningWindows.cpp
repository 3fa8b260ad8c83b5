#include "process/StartupHardening.h"

// Nothing to do on Windows. A socket is a handle of its own there, never one
// of the C runtime's descriptors, so a closed standard stream cannot hand its
// number on to the connection; and Windows writes no dump file of a crashed
// process unless the user sets up Windows Error Reporting to keep them.
bool HardenStartup() { return true; }
