/*
 * Lays out one row per entry of kSettingsFields and moves values between the widgets and
 * TSettingsForm, which does the checking and saving. Show fills the widgets from a set of values
 * and Values reads them back, both choosing the widget type by the kind in the design. Each edit
 * leads to Recheck, which reads the whole form again and refreshes the enabled states and
 * messages. Save hands the same kind of snapshot to the form and closes the dialog only if no
 * problem comes back. The widgets must all exist before the first Show or Recheck, as both go
 * through the complete arrays.
 */
#include "app/qt/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "update/text/WipeText.h"

namespace {

constexpr char kRefusedStyle[] = "color: #b00020;";
constexpr char kNoteStyle[] = "color: palette(text);";

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Row 0 starts at the margin. The row numbered kSettingsFieldCount is the first one below the
// fields, where the path and buttons go.
int RowTop(int row) { return kSettingsMargin + row * kSettingsRowHeight; }

}  // namespace

TSettingsDialog::TSettingsDialog(const std::string& path, TStartAtLogin& start_at_login,
                                 QWidget* parent)
    : QDialog(parent), form_(path, start_at_login) {
  setWindowTitle(Text(kSettingsTitle));
  setFixedSize(kSettingsClientWidth, kSettingsClientHeight);
  for (const TSettingsFieldDesign& design : kSettingsFields) {
    createField(design, RowTop(design.field));
  }
  createButtons(RowTop(kSettingsFieldCount));
  Show(form_.Opened());
  // Show keeps the widgets' signals quiet, so the first check has to be called here.
  Recheck();
  // Comes after Recheck, which clears outcome_ and would wipe out this message. Nothing enables
  // save_ again, so a dialog opened with a file problem cannot save.
  if (!form_.FileProblem().empty()) {
    outcome_->setText(Text(form_.FileProblem()));
    outcome_->setStyleSheet(Text(kRefusedStyle));
    save_->setEnabled(false);
  }
}

// The widgets belong to the dialog; the arrays only point to them, indexed by design.field,
// whatever the order of the designs.
void TSettingsDialog::createField(const TSettingsFieldDesign& design, int top) {
  const int field_left = kSettingsMargin + kSettingsLabelWidth + kSettingsGap;
  const int message_left = field_left + kSettingsFieldWidth + kSettingsGap;
  QWidget* field = nullptr;
  switch (design.kind) {
    case TSettingsFieldKind::kText:
    case TSettingsFieldKind::kPassword: {
      auto* edit = new QLineEdit(this);
      connect(edit, &QLineEdit::textChanged, this, [this] { Recheck(); });
      field = edit;
      if (design.kind == TSettingsFieldKind::kPassword) {
        edit->setEchoMode(QLineEdit::Password);
        show_password_ = new QPushButton(Text(kShowPasswordCaption), this);
        show_password_->setGeometry(field_left + kSettingsFieldWidth - kSettingsShowButtonWidth,
                                    top, kSettingsShowButtonWidth, kSettingsControlHeight);
        connect(show_password_, &QPushButton::clicked, this, [this] { ShowPasswordClick(); });
      }
      break;
    }
    case TSettingsFieldKind::kNumber: {
      auto* spin = new QSpinBox(this);
      // Set before the connection is made: a range that moves the value emits valueChanged, and
      // Recheck would then meet fields and an outcome label not yet created.
      spin->setRange(design.minimum, design.maximum);
      // Shown in place of the number at the minimum; value() still returns the minimum itself.
      if (design.minimum_text != nullptr) spin->setSpecialValueText(Text(design.minimum_text));
      connect(spin, &QSpinBox::valueChanged, this, [this] { Recheck(); });
      field = spin;
      break;
    }
    case TSettingsFieldKind::kChoice: {
      auto* choice = new QComboBox(this);
      // The position in the list is the stored number, so the offered choices are a run from the
      // start. Filling comes before connecting, since the first item added changes the current
      // index.
      for (int i = 0; i < form_.ChoicesOffered(design.field); ++i) {
        choice->addItem(Text(design.choices[i]));
      }
      connect(choice, &QComboBox::currentIndexChanged, this, [this] { Recheck(); });
      field = choice;
      break;
    }
    case TSettingsFieldKind::kCheckBox: {
      // The check box carries its own label, in the field's column.
      auto* box = new QCheckBox(Text(design.label), this);
      connect(box, &QCheckBox::toggled, this, [this] { Recheck(); });
      field = box;
      break;
    }
  }
  const bool beside_button = design.kind == TSettingsFieldKind::kPassword;
  // The password field gives up room for its button. With a field width of 200, a button of 60 and
  // a gap of 8, the edit is 132 wide and the button starts at 140.
  field->setGeometry(
      field_left, top,
      kSettingsFieldWidth - (beside_button ? kSettingsShowButtonWidth + kSettingsGap : 0),
      kSettingsControlHeight);
  field->setObjectName(QStringLiteral("field%1").arg(design.field));
  fields_[design.field] = field;

  // A check box leaves its entry in labels_ null, which Recheck tests for.
  if (design.kind != TSettingsFieldKind::kCheckBox) {
    auto* label = new QLabel(Text(design.label), this);
    label->setBuddy(field);
    label->setGeometry(kSettingsMargin, top, kSettingsLabelWidth, kSettingsControlHeight);
    labels_[design.field] = label;
  }
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("message%1").arg(design.field));
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message->setGeometry(message_left, top, kSettingsMessageWidth, kSettingsRowHeight);
  messages_[design.field] = message;
}

void TSettingsDialog::createButtons(int top) {
  auto* path = new QLabel(Text("Settings file: " + form_.Path()), this);
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  path->setGeometry(kSettingsMargin, top, kSettingsClientWidth - 2 * kSettingsMargin,
                    kSettingsPathHeight);
  const int buttons_top = top + kSettingsPathHeight + kSettingsGap;
  outcome_ = new QLabel(this);
  outcome_->setObjectName(QStringLiteral("outcome"));
  outcome_->setWordWrap(true);
  // Takes what the buttons leave. With a client width of 600, margins and gaps of 10 and buttons
  // of 80, it is 400 wide and ends at 410, one gap before Save at 420.
  outcome_->setGeometry(
      kSettingsMargin, buttons_top,
      kSettingsClientWidth - 2 * kSettingsMargin - 2 * kSettingsButtonWidth - 2 * kSettingsGap,
      kSettingsButtonHeight);
  save_ = new QPushButton(Text(kSaveCaption), this);
  cancel_ = new QPushButton(Text(kCancelCaption), this);
  const int right = kSettingsClientWidth - kSettingsMargin;
  cancel_->setGeometry(right - kSettingsButtonWidth, buttons_top, kSettingsButtonWidth,
                       kSettingsButtonHeight);
  save_->setGeometry(right - 2 * kSettingsButtonWidth - kSettingsGap, buttons_top,
                     kSettingsButtonWidth, kSettingsButtonHeight);
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// The casts rely on createField having made the matching widget, so a new kind needs a case there,
// here and in Show. The result holds the password as plain text, and both callers wipe that string
// after use.
TSettingsValues TSettingsDialog::Values() const {
  TSettingsValues values;
  for (const TSettingsFieldDesign& design : kSettingsFields) {
    TFieldValue& value = values[design.field];
    QWidget* const field = fields_[design.field];
    switch (design.kind) {
      case TSettingsFieldKind::kText:
      case TSettingsFieldKind::kPassword:
        value.text = static_cast<QLineEdit*>(field)->text().toStdString();
        break;
      case TSettingsFieldKind::kNumber:
        value.number = static_cast<QSpinBox*>(field)->value();
        break;
      case TSettingsFieldKind::kChoice:
        value.number = static_cast<QComboBox*>(field)->currentIndex();
        break;
      case TSettingsFieldKind::kCheckBox:
        value.checked = static_cast<QCheckBox*>(field)->isChecked();
        break;
    }
  }
  return values;
}

void TSettingsDialog::Show(const TSettingsValues& values) {
  for (const TSettingsFieldDesign& design : kSettingsFields) {
    const TFieldValue& value = values[design.field];
    QWidget* const field = fields_[design.field];
    // Without this, setting the first field would run Recheck while later ones still hold their
    // old values. The block ends with each turn of the loop.
    const QSignalBlocker quiet(field);
    switch (design.kind) {
      case TSettingsFieldKind::kText:
      case TSettingsFieldKind::kPassword:
        static_cast<QLineEdit*>(field)->setText(Text(value.text));
        break;
      case TSettingsFieldKind::kNumber:
        static_cast<QSpinBox*>(field)->setValue(value.number);
        break;
      case TSettingsFieldKind::kChoice:
        static_cast<QComboBox*>(field)->setCurrentIndex(value.number);
        break;
      case TSettingsFieldKind::kCheckBox:
        static_cast<QCheckBox*>(field)->setChecked(value.checked);
        break;
    }
  }
}

// All fields are judged against one snapshot, because the rules get the whole set of values and
// not just the field in question.
void TSettingsDialog::Recheck() {
  TSettingsValues values = Values();
  for (const TSettingsFieldDesign& design : kSettingsFields) {
    const bool enabled = TSettingsForm::Enabled(design.field, values);
    fields_[design.field]->setEnabled(enabled);
    if (labels_[design.field] != nullptr) labels_[design.field]->setEnabled(enabled);
    const TFieldMessage message = form_.Check(design.field, values);
    messages_[design.field]->setText(Text(message.text));
    messages_[design.field]->setStyleSheet(Text(message.refused ? kRefusedStyle : kNoteStyle));
  }
  // Only after the loop, as the checks read the password too.
  WipeText(values[kPasswordField].text);
  // A message from a failed save goes away with the next edit.
  outcome_->clear();
}

void TSettingsDialog::SaveClick() {
  TSettingsValues values = Values();
  const std::string problem = form_.Save(values);
  // Wiped before the result is looked at, so that success and failure are both covered.
  WipeText(values[kPasswordField].text);
  if (problem.empty()) {
    accept();
    return;
  }
  // The dialog stays open with the input intact, ready for another try.
  outcome_->setText(Text(problem));
  outcome_->setStyleSheet(Text(kRefusedStyle));
}

void TSettingsDialog::ShowPasswordClick() {
  auto* const password = static_cast<QLineEdit*>(fields_[kPasswordField]);
  // The field's own mode is the only record of the state. From hidden, shown is false, so the mode
  // becomes Normal and the button offers to hide the password again.
  const bool shown = password->echoMode() == QLineEdit::Normal;
  password->setEchoMode(shown ? QLineEdit::Password : QLineEdit::Normal);
  show_password_->setText(Text(shown ? kShowPasswordCaption : kHidePasswordCaption));
}
