// The settings dialog on Linux, built with Qt from the toolkit-free
// description (app/SettingsDesign.h) and run by its rules
// (app/SettingsForm.h).
#ifndef KESTRUNE_APP_QT_SETTINGSDIALOG_H_
#define KESTRUNE_APP_QT_SETTINGSDIALOG_H_

#include <QDialog>
#include <array>
#include <string>

#include "app/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  TSettingsDialog(const std::string& path, TStartAtLogin& start_at_login,
                  QWidget* parent = nullptr);

 private:
  void createField(const TSettingsFieldDesign& design, int top);
  void createButtons(int top);
  TSettingsValues Values() const;
  void Show(const TSettingsValues& values);
  // Checks every field again and shows each one's message beside it.
  void Recheck();
  void SaveClick();
  void ShowPasswordClick();

  TSettingsForm form_;
  std::array<QWidget*, kSettingsFieldCount> fields_{};
  std::array<QLabel*, kSettingsFieldCount> labels_{};
  std::array<QLabel*, kSettingsFieldCount> messages_{};
  QPushButton* show_password_ = nullptr;
  QLabel* outcome_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

#endif  // KESTRUNE_APP_QT_SETTINGSDIALOG_H_
