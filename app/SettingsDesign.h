// The settings dialog as it is designed, whatever toolkit draws it: its
// fields in order, their labels and kinds, the choices of the one that
// chooses, and its place and sizes in pixels at 96 pixels per inch. Both
// front ends build their dialog from this; what each field means and how
// it is checked is app/SettingsForm.h's.
#ifndef KESTRUNE_APP_SETTINGSDESIGN_H_
#define KESTRUNE_APP_SETTINGSDESIGN_H_

constexpr char kSettingsTitle[] = "Kestrune Settings";

enum class TSettingsFieldKind {
  kText,
  kPassword,  // masked, with a button beside it that shows what was typed
  kNumber,
  kChoice,
  kCheckBox,
};

// The fields in the order they stand in the dialog, which is also the
// order of the keyboard's Tab.
enum TSettingsField : int {
  kServerField,
  kProtocolField,
  kHostNamesField,
  kUserNameField,
  kPasswordField,
  kPasswordPlaceField,
  kAddressSourceField,
  kAddressNumberField,
  kCheckPagesField,
  kCheckEveryField,
  kStartAtLoginField,
  kSettingsFieldCount,
};

struct TSettingsFieldDesign {
  TSettingsField field;
  TSettingsFieldKind kind;
  // With an "&" before the letter that moves to the field with Alt.
  const char* label;
  // For kChoice: its choices, in order. For kNumber: the range, and the
  // text shown for the minimum when it means "off" (none: the number
  // itself).
  const char* const* choices = nullptr;
  int choice_count = 0;
  int minimum = 0;
  int maximum = 0;
  const char* minimum_text = nullptr;
};

// The protocol's choices, in this order. The last is offered only when the
// settings file already names one this client does not speak, which the
// dialog shows as refused until another is chosen.
enum TProtocolChoice : int { kOwnProtocolChoice, kDyndns2ProtocolChoice, kOtherProtocolChoice };
constexpr const char* kProtocolChoices[] = {
    "The service's own protocol",
    "dyndns2 (most other providers)",
    "What the settings file's protocol line says",
};

// Where the password is kept, in this order. The last is offered only
// when the settings file already names another source by hand (a file of
// its own, a service's credential), which the dialog leaves as it is.
enum TPasswordPlace : int { kKeyringPasswordPlace, kFilePasswordPlace, kOtherPasswordPlace };
constexpr const char* kPasswordPlaceChoices[] = {
    "The system's secret store (keyring)",
    "The settings file",
    "Where the settings file's passwordfrom line says",
};

// The address source's choices, in this order.
enum TAddressSource : int { kLocalAddressSource, kRouterAddressSource, kCheckPagesAddressSource };
constexpr const char* kAddressSourceChoices[] = {
    "This machine's own address",
    "The router's public address (UPnP, NAT-PMP)",
    "The address check pages show",
};

constexpr TSettingsFieldDesign kSettingsFields[kSettingsFieldCount] = {
    {kServerField, TSettingsFieldKind::kText, "Se&rver:"},
    {kProtocolField, TSettingsFieldKind::kChoice, "Pr&otocol:", kProtocolChoices, 3},
    {kHostNamesField, TSettingsFieldKind::kText, "Host na&mes (comma-separated):"},
    {kUserNameField, TSettingsFieldKind::kText, "&User name:"},
    {kPasswordField, TSettingsFieldKind::kPassword, "&Password:"},
    {kPasswordPlaceField, TSettingsFieldKind::kChoice,
     "Keep the password &in:", kPasswordPlaceChoices, 3},
    {kAddressSourceField, TSettingsFieldKind::kChoice, "&Address to send:", kAddressSourceChoices,
     3},
    {kAddressNumberField, TSettingsFieldKind::kNumber, "This machine's address &number:", nullptr,
     0, 0, 250},
    {kCheckPagesField, TSettingsFieldKind::kText, "Chec&k pages:"},
    {kCheckEveryField, TSettingsFieldKind::kNumber, "Keep current &every (minutes):", nullptr, 0, 0,
     1440, "Off"},
    {kStartAtLoginField, TSettingsFieldKind::kCheckBox, "&Start Kestrune when I log in"},
};

constexpr char kShowPasswordCaption[] = "Sho&w";
constexpr char kHidePasswordCaption[] = "&Hide";
constexpr char kSaveCaption[] = "Save";
constexpr char kCancelCaption[] = "Cancel";

// One row per field: its label on the left, the field, and the field's
// message on the right, which wraps onto a second line when it must.
constexpr int kSettingsMargin = 12;
constexpr int kSettingsLabelWidth = 200;
constexpr int kSettingsFieldWidth = 260;
constexpr int kSettingsShowButtonWidth = 60;
constexpr int kSettingsMessageWidth = 300;
constexpr int kSettingsRowHeight = 36;
constexpr int kSettingsControlHeight = 24;
constexpr int kSettingsGap = 8;
constexpr int kSettingsButtonWidth = 80;
constexpr int kSettingsButtonHeight = 26;
// The file's path, above the buttons.
constexpr int kSettingsPathHeight = 20;

constexpr int kSettingsClientWidth = kSettingsMargin + kSettingsLabelWidth + kSettingsGap +
                                     kSettingsFieldWidth + kSettingsGap + kSettingsMessageWidth +
                                     kSettingsMargin;
constexpr int kSettingsClientHeight = kSettingsMargin + kSettingsFieldCount * kSettingsRowHeight +
                                      kSettingsPathHeight + kSettingsGap + kSettingsButtonHeight +
                                      kSettingsMargin;

#endif  // KESTRUNE_APP_SETTINGSDESIGN_H_
