// What differs from one Linux desktop to the next, behind one seam: which
// display server Qt talks to and whether the window keeps a taskbar button.
// Which kind of notification area shows the tray icon is TTrayIcon's
// (app/qt/TrayIcon.h).
#ifndef KESTRUNE_APP_QT_DESKTOP_H_
#define KESTRUNE_APP_QT_DESKTOP_H_

class QString;
class QWidget;

// Asks Qt for X11 when an X server is reachable and the user has not chosen
// a platform: under Wayland only an X11 window can stay out of the taskbar,
// open where it was designed to and report its minimizing. Call before the
// application object is made.
void ChooseDisplayServer();

// Asks the desktop to show or leave out the taskbar button of `window`,
// whether it is shown yet or not. Does nothing where there is no taskbar to
// ask.
void SetTaskbarButtonShown(QWidget* window, bool shown);

// Lets `window`, while hidden, show as a normal window the next time it is
// shown. Qt marks a window it shows minimized to start minimized and keeps
// the mark when the user restores the window; hidden into the tray and
// shown again, it would come back minimized, and so go into the tray again.
// Does nothing where there is no such mark.
void ClearMinimizedStart(QWidget* window);

// Tells the user something outside the window, in the desktop's own
// notifications. Does nothing where the desktop has none.
void ShowDesktopNotification(const QString& summary, const QString& body);

#endif  // KESTRUNE_APP_QT_DESKTOP_H_
