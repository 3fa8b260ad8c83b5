// Kestrune: the window program.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/WindowCommand.h"
#include "app/qt/AutostartEntry.h"
#include "app/qt/Desktop.h"
#include "app/qt/MainForm.h"
#include "app/qt/SettingsDialog.h"
#include "app/qt/SingleInstance.h"
#include "process/StartupHardening.h"
#include "update/settings/SettingsFile.h"
#include "update/settings/SettingsPlace.h"

namespace {

// Shows the settings dialog; true once the settings were saved.
bool SettingsSaved() {
  TAutostartEntry autostart(QCoreApplication::applicationFilePath().toStdString(),
                            SettingsFolder());
  TSettingsDialog dialog(SettingsFilePath(), autostart);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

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

  // The dialog may open while a window runs: that window reads the file
  // again at its next run.
  if (command.settings) {
    SettingsSaved();
    return 0;
  }
  if (command.first_start && AccountNotSetUp()) {
    if (!SettingsSaved()) return 0;
    // The window reads the settings where the dialog put them.
    if (chdir(SettingsFolder().c_str()) != 0) return 1;
  }

  TSingleInstance instance;
  if (instance.AskRunningInstance()) return 0;

  TfrmKestrune frmKestrune(std::move(command.server));
  QObject::connect(&instance, &TSingleInstance::ShowRequested, &frmKestrune,
                   [&frmKestrune] { frmKestrune.RestoreChosen(); });
  if (command.tray) {
    frmKestrune.StartInTray();
  } else {
    frmKestrune.show();
  }
  return QApplication::exec();
}
