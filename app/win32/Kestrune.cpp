// Kestrune: the window program on Windows.
#include <windows.h>
// The common controls' header needs the types of windows.h.
#include <commctrl.h>

#include <optional>
#include <string>

#include "app/WindowCommand.h"
#include "app/win32/CommandLine.h"
#include "app/win32/MainForm.h"
#include "app/win32/SettingsDialog.h"
#include "app/win32/SingleInstance.h"
#include "app/win32/StartupShortcut.h"
#include "app/win32/WindowsError.h"
#include "process/StartupHardening.h"
#include "update/settings/SettingsFile.h"
#include "update/settings/SettingsPlace.h"
#include "update/state/WidePath.h"

namespace {

// The command line in the system's ANSI code page, in which all of the
// program's texts are, the server's name among them.
std::string AnsiCommandLine() {
  const wchar_t* line = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_ACP, 0, line, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, line, -1, ansi.data(), size, nullptr, nullptr);
  ansi.pop_back();
  return ansi;
}

// Where --help and --version go: the standard output a caller redirected,
// else the console the program was started from, else a message box, since
// a program started from the Start menu has neither.
void Tell(const std::string& text, DWORD standard, UINT icon) {
  HANDLE output = GetStdHandle(standard);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) output = GetStdHandle(standard);
  }
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    // The console takes the program's own texts in its code page; the box
    // takes UTF-16.
    MessageBoxW(nullptr, WideFromWindows1252(text).c_str(),
                WideFromWindows1252(kApplicationTitle).c_str(), MB_OK | icon);
    return;
  }
  DWORD written = 0;
  WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int RunMessageLoop(HWND form) {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    // Tab moves between the controls, as in a dialog.
    if (IsDialogMessageW(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got == 0 ? static_cast<int>(message.wParam) : EXIT_FAILURE;
}

// Shows the settings dialog; true once the settings were saved.
bool SettingsSaved(HINSTANCE instance) {
  TStartupShortcut startup(SettingsFolder());
  TSettingsDialog dialog(instance, SettingsFilePath(), startup);
  return dialog.Run();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  if (!HardenStartup()) return EXIT_FAILURE;

  const TWindowCommand command = ReadWindowCommand(CommandArguments(AnsiCommandLine()));
  switch (command.action) {
    case TWindowAction::kShowHelp:
      Tell(WindowHelpText(), STD_OUTPUT_HANDLE, MB_ICONINFORMATION);
      return EXIT_SUCCESS;
    case TWindowAction::kShowVersion:
      Tell(WindowVersionText(), STD_OUTPUT_HANDLE, MB_ICONINFORMATION);
      return EXIT_SUCCESS;
    case TWindowAction::kUsageError:
      Tell(WindowUsageErrorText(command), STD_ERROR_HANDLE, MB_ICONERROR);
      return 2;
    case TWindowAction::kOpenWindow:
      break;
  }

  const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  try {
    // The dialog may open while a window runs: that window reads the file
    // again at its next run.
    if (command.settings) {
      SettingsSaved(instance);
      return EXIT_SUCCESS;
    }
    if (command.first_start && AccountNotSetUp()) {
      if (!SettingsSaved(instance)) return EXIT_SUCCESS;
      // The window reads the settings where the dialog put them.
      const std::string folder = SettingsFolder();
      if (!SetCurrentDirectoryW(WidePath(folder).c_str())) {
        return EXIT_FAILURE;
      }
    }

    const TSingleInstance single_instance;
    if (single_instance.AskRunningInstance()) return EXIT_SUCCESS;

    TfrmKestrune frmKestrune(instance, command.server);
    if (command.tray) {
      frmKestrune.ShowInTray();
    } else {
      frmKestrune.Show(show_command);
    }
    return RunMessageLoop(frmKestrune.Handle());
  } catch (const TWindowsError& error) {
    MessageBoxW(nullptr, WideFromWindows1252(error.what()).c_str(),
                WideFromWindows1252(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
    return EXIT_FAILURE;
  }
}
