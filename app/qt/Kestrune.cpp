// Kestrune: the window program.
#include <QApplication>
#include <optional>
#include <string>

#include "app/qt/Desktop.h"
#include "app/qt/MainForm.h"
#include "app/qt/SingleInstance.h"
#include "process/StartupHardening.h"

int main(int argc, char** argv) {
  if (!HardenStartup()) return 1;

  // The server argument is taken as typed, before Qt removes the options it knows.
  std::optional<std::string> server_argument;
  if (argc > 1) server_argument = argv[1];

  ChooseDisplayServer();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
  QApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));

  TSingleInstance instance;
  if (instance.AskRunningInstance()) return 0;

  TfrmKestrune frmKestrune(std::move(server_argument));
  QObject::connect(&instance, &TSingleInstance::ShowRequested, &frmKestrune,
                   [&frmKestrune] { frmKestrune.Restore1Click(); });
  frmKestrune.show();
  return QApplication::exec();
}
