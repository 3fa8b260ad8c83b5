// Under Wayland, Qt would draw the window as a Wayland client: the compositor
// then places it, no window can ask to stay out of the taskbar, and a
// minimize never reaches the program. XWayland keeps all three.
#include <xcb/xcb.h>

#include <QByteArray>
#include <QtGlobal>

#include "app/qt/Desktop.h"

void ChooseDisplayServer() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  // Without an X server Qt's own choice stands, and the window stays
  // reachable through its taskbar entry.
  if (reachable) qputenv("QT_QPA_PLATFORM", "xcb");
}
