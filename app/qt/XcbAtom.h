// Atoms by name, for the few X11 requests Qt does not make for us.
#ifndef KESTRUNE_APP_QT_XCBATOM_H_
#define KESTRUNE_APP_QT_XCBATOM_H_

#include <xcb/xcb.h>

// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name);

#endif  // KESTRUNE_APP_QT_XCBATOM_H_
