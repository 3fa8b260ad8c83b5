// Kestrune: the window program.
#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/WindowCommand.h"
#include "app/qt/Desktop.h"
#include "app/qt/MainForm.h"
#include "app/qt/SingleInstance.h"
#include "process/StartupHardening.h"

int main(int argc, char** argv) {
  if (!HardenStartup()) return 1;

  // The arguments are taken as typed, before Qt removes the options it knows.
  TWindowCommand command = ReadWindowCommand(std::vector<std::string>(argv + 1, argv + argc));
  // Help and the version need no display, and open no window.
  switch (command.action) {
    case TWindowAction::kShowHelp:
      std::fputs(WindowHelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case TWindowAction::kShowVersion:
      std::fputs(WindowVersionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case TWindowAction::kUsageError:
      std::fputs(WindowUsageErrorText(command).c_str(), stderr);
      return 2;
    case TWindowAction::kOpenWindow:
      break;
  }

  ChooseDisplayServer();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  QApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));

  TSingleInstance instance;
  if (instance.AskRunningInstance()) return 0;

  TfrmKestrune frmKestrune(std::move(command.server));
  QObject::connect(&instance, &TSingleInstance::ShowRequested, &frmKestrune,
                   [&frmKestrune] { frmKestrune.Restore1Click(); });
  frmKestrune.show();
  return QApplication::exec();
}
