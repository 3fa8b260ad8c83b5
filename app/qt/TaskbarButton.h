// Keeps the window's button out of the taskbar while the program lives in
// the notification area, and gives it back when there is none.
#ifndef KESTRUNE_APP_QT_TASKBARBUTTON_H_
#define KESTRUNE_APP_QT_TASKBARBUTTON_H_

class QWidget;

// Asks the desktop to show or leave out the taskbar button of `window`,
// whether it is shown yet or not. Does nothing where there is no taskbar to
// ask.
void SetTaskbarButtonShown(QWidget* window, bool shown);

#endif  // KESTRUNE_APP_QT_TASKBARBUTTON_H_
