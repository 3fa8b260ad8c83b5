// Looks into the running window program for the window test: reads one
// command a line from standard input and answers each with one line of
// JSON, so that one probe process serves a whole test.
//
//   state           the window's texts, rectangles, styles, owner, DPI
//                   awareness and focus
//   handles         the program's open kernel, GDI and USER handles
//   box             the program's message box, if one is shown
//   menu            the program's open pop-up menu, if one is
//   close-box       answers the message box with OK
//   delete-icon     takes the program's icon out of the notification area
//   taskbar-created tells every window that the taskbar was created anew
//   settings        the settings dialog's texts by control id, which
//                   controls are off, masked or ticked, and which has the
//                   focus
//   quit            ends the probe
#include <windows.h>
// The shell's header needs the types of windows.h.
#include <shellapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the window program names its window class and tray icon.
constexpr wchar_t kFormClassName[] = L"TfrmKestrune";
constexpr wchar_t kSettingsClassName[] = L"TfrmKestruneSettings";
constexpr UINT kTrayIconId = 1;
constexpr wchar_t kDialogClassName[] = L"#32770";
constexpr wchar_t kMenuClassName[] = L"#32768";
constexpr int kCommandSize = 256;

// The system-wide handle table, which Windows and wine both keep; wine
// answers GetProcessHandleCount with 0. The layout is the system's; the
// SDK headers leave it out.
constexpr auto kSystemExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
struct THandleEntry {
  PVOID object;
  ULONG_PTR process_id;
  ULONG_PTR handle;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG attributes;
  ULONG reserved;
};
struct THandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  THandleEntry entries[1];
};

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char byte : text) {
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += byte;
    } else if (static_cast<unsigned char>(byte) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += byte;
    }
  }
  return quoted + "\"";
}

// The text of a window of any process, through WM_GETTEXT.
std::string Text(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    return {};
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return Utf8(text);
}

std::string Class(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return Utf8(name);
}

std::string Rect(const RECT& rect) {
  char text[96];
  std::snprintf(text, sizeof text, "[%ld, %ld, %ld, %ld]", rect.left, rect.top, rect.right,
                rect.bottom);
  return text;
}

std::string WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return Rect(rect);
}

std::string Bool(bool value) { return value ? "true" : "false"; }

HWND FindForm() { return FindWindowW(kFormClassName, nullptr); }

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

// The shown top-level window of `class_name` that the form's process owns.
HWND FindShownOf(HWND form, const wchar_t* class_name) {
  const DWORD process = ProcessOf(form);
  for (HWND window = FindWindowExW(nullptr, nullptr, class_name, nullptr); window != nullptr;
       window = FindWindowExW(nullptr, window, class_name, nullptr)) {
    if (ProcessOf(window) == process && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM found) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

std::string State(HWND form) {
  HWND memo = nullptr;
  HWND button = nullptr;
  for (HWND child : Children(form)) {
    const std::string name = Class(child);
    if (name == "Edit") memo = child;
    if (name == "Button") button = child;
  }
  RECT client{};
  GetClientRect(form, &client);
  POINT origin{0, 0};
  ClientToScreen(form, &origin);
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &thread);
  const HWND owner = GetWindow(form, GW_OWNER);
  const LONG_PTR ex_style = GetWindowLongPtrW(form, GWL_EXSTYLE);
  const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(form, MONITOR_DEFAULTTONEAREST), &monitor);
  const std::string focus = thread.hwndFocus == button    ? "button"
                            : thread.hwndFocus == memo    ? "memo"
                            : thread.hwndFocus == nullptr ? "none"
                                                          : "other";
  return "{\"title\": " + Quoted(Text(form)) + ", \"visible\": " + Bool(IsWindowVisible(form)) +
         ", \"iconic\": " + Bool(IsIconic(form)) + ", \"window\": " + WindowRect(form) +
         ", \"client\": " +
         Rect({origin.x, origin.y, origin.x + client.right, origin.y + client.bottom}) +
         ", \"memo\": " + WindowRect(memo) + ", \"button\": " + WindowRect(button) +
         ", \"button_text\": " + Quoted(Text(button)) + ", \"log\": " + Quoted(Text(memo)) +
         ", \"minimize_box\": " + Bool(style & WS_MINIMIZEBOX) +
         ", \"maximize_box\": " + Bool(style & WS_MAXIMIZEBOX) +
         ", \"sizeable\": " + Bool(style & WS_THICKFRAME) +
         ", \"app_window\": " + Bool(ex_style & WS_EX_APPWINDOW) +
         ", \"tool_window\": " + Bool(ex_style & WS_EX_TOOLWINDOW) +
         ", \"owner_hidden\": " + Bool(owner != nullptr && !IsWindowVisible(owner)) +
         ", \"dpi_awareness\": " +
         std::to_string(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(form))) +
         ", \"dpi\": " + std::to_string(GetDpiForWindow(form)) +
         ", \"work_area\": " + Rect(monitor.rcWork) +
         ", \"foreground\": " + Bool(GetForegroundWindow() == form) +
         ", \"focus\": " + Quoted(focus) + "}";
}

long KernelHandles(DWORD process) {
  std::vector<char> table(1 << 20);
  NTSTATUS status;
  ULONG needed = 0;
  while ((status = NtQuerySystemInformation(kSystemExtendedHandleInformation, table.data(),
                                            static_cast<ULONG>(table.size()), &needed)) ==
         kInfoLengthMismatch) {
    table.resize(table.size() * 2);
  }
  if (!NT_SUCCESS(status)) return -1;
  const auto* handles = reinterpret_cast<const THandleTable*>(table.data());
  long count = 0;
  for (ULONG_PTR i = 0; i < handles->count; ++i) {
    if (handles->entries[i].process_id == process) ++count;
  }
  return count;
}

std::string Handles(HWND form) {
  const DWORD process_id = ProcessOf(form);
  const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id);
  if (process == nullptr) return "null";
  // Wine counts no GDI or USER objects: 0 there.
  const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS);
  const DWORD user = GetGuiResources(process, GR_USEROBJECTS);
  CloseHandle(process);
  return "{\"kernel\": " + std::to_string(KernelHandles(process_id)) +
         ", \"gdi\": " + std::to_string(gdi) + ", \"user\": " + std::to_string(user) + "}";
}

std::string Box(HWND form) {
  const HWND box = FindShownOf(form, kDialogClassName);
  if (box == nullptr) return "null";
  std::string text;
  for (HWND child : Children(box)) {
    if (Class(child) == "Static" && !Text(child).empty()) text = Text(child);
  }
  return "{\"title\": " + Quoted(Text(box)) + ", \"text\": " + Quoted(text) + "}";
}

std::string Menu(HWND form) {
  const HWND menu = FindShownOf(form, kMenuClassName);
  if (menu == nullptr) return "null";
  return "{\"rect\": " + WindowRect(menu) + "}";
}

std::string CloseBox(HWND form) {
  const HWND box = FindShownOf(form, kDialogClassName);
  return Bool(box != nullptr && PostMessageW(box, WM_COMMAND, IDOK, 0));
}

std::string DeleteIcon(HWND form) {
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = form;
  icon.uID = kTrayIconId;
  return Bool(Shell_NotifyIconW(NIM_DELETE, &icon));
}

// Whether the window's thread takes a message within a second; Windows
// calls a window whose thread does not "Not Responding".
std::string Responsive(HWND form) {
  DWORD_PTR result = 0;
  return Bool(SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0);
}

std::string TaskbarCreated() {
  const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return Bool(PostMessageW(HWND_BROADCAST, message, 0, 0));
}

// The settings dialog's controls' texts under their ids (a password field
// answers with its text too, which the test typed itself), the ids of the
// controls that are off, of the edits that mask what they hold and of the
// ticked boxes, and which control has the focus.
std::string Settings() {
  const HWND dialog = FindWindowW(kSettingsClassName, nullptr);
  if (dialog == nullptr) return "null";
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread);
  std::string texts;
  std::string disabled;
  std::string masked;
  std::string checked;
  const auto add = [](std::string& list, int id) {
    list += (list.empty() ? "" : ", ") + std::to_string(id);
  };
  for (HWND child : Children(dialog)) {
    const int id = GetDlgCtrlID(child);
    if (id <= 0) continue;
    if (!texts.empty()) texts += ", ";
    texts += "\"" + std::to_string(id) + "\": " + Quoted(Text(child));
    if (!IsWindowEnabled(child)) add(disabled, id);
    wchar_t class_name[16] = L"";
    GetClassNameW(child, class_name, 16);
    if (lstrcmpiW(class_name, L"Edit") == 0 && SendMessageW(child, EM_GETPASSWORDCHAR, 0, 0) != 0) {
      add(masked, id);
    }
    if (lstrcmpiW(class_name, L"Button") == 0 &&
        SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      add(checked, id);
    }
  }
  return "{\"texts\": {" + texts + "}, \"disabled\": [" + disabled + "], \"masked\": [" + masked +
         "], \"checked\": [" + checked + "], \"focus\": " +
         std::to_string(thread.hwndFocus != nullptr ? GetDlgCtrlID(thread.hwndFocus) : 0) + "}";
}

std::string Answer(const std::string& command) {
  if (command == "taskbar-created") return TaskbarCreated();
  if (command == "settings") return Settings();
  const HWND form = FindForm();
  if (form == nullptr) return "null";
  if (command == "state") return State(form);
  if (command == "handles") return Handles(form);
  if (command == "box") return Box(form);
  if (command == "menu") return Menu(form);
  if (command == "close-box") return CloseBox(form);
  if (command == "delete-icon") return DeleteIcon(form);
  if (command == "responsive") return Responsive(form);
  return "{\"error\": " + Quoted("unknown command " + command) + "}";
}

}  // namespace

int main() {
  char line[kCommandSize];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::string command(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
      command.pop_back();
    }
    if (command == "quit") break;
    std::printf("%s\n", Answer(command).c_str());
    std::fflush(stdout);
  }
  return 0;
}
