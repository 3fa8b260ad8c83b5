// Keeps the window's button out of the taskbar: the program lives in the
// notification area. The only desktop-specific piece of the window program.
#ifndef KESTRUNE_APP_TASKBARBUTTON_H_
#define KESTRUNE_APP_TASKBARBUTTON_H_

class QWidget;

// Asks the desktop to show no taskbar button for `window`, whether it is
// shown yet or not. Does nothing where there is no taskbar to ask.
void HideTaskbarButton(QWidget* window);

#endif  // KESTRUNE_APP_TASKBARBUTTON_H_
