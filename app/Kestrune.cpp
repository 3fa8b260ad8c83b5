// Kestrune: the window program.
#include <QApplication>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "update/UpdateRun.h"

int main(int argc, char** argv) {
  // The server argument is taken as typed, before Qt removes the options it knows.
  SetProgramArguments(std::vector<std::string>(argv + 1, argv + argc));

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrune"));
  QApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));

  TfrmKestrune frmKestrune;
  frmKestrune.show();
  return QApplication::exec();
}
