/*
 * Shows the batch settings as a form and reads them back. The constructor fills the controls from
 * the current WindowSettings, using Group to lay out headings, options and explanations, and
 * connects the signals once the controls exist. While the dialog is open the output folder lives
 * in output_folder_, and choose_output_folder(), show_output_folder() and update_enabled() keep
 * the radio buttons and the label in agreement with it. The settings passed in are not written to;
 * the caller gets the result from chosen(), which lays the controls' values over a base it is
 * given.
 */
#include "workspace/options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "workspace/style_names.h"
#include "workspace/themed_combo_box.h"
#include "workspace/window_host.h"

namespace trelvo {
namespace {

constexpr double MEGABYTE = 1048576.0;
// Marks the "Other size…" entry. The real choices are 0 or more, so -1 can't be mistaken for one
// of them.
constexpr qlonglong TYPED_TARGET = -1;
// The lower bound keeps a typed size from becoming 0, which is the value of "None".
constexpr double LEAST_TYPED_MB = 0.1;
constexpr double MOST_TYPED_MB = 10000.0;
constexpr int LIST_CHARS = 24;
constexpr int DIALOG_WIDTH = 620;

// The byte count is stored as the entry's item data; its type matches the one the constructor
// searches for and chosen() reads back.
struct TargetChoice {
  const char* text;
  qlonglong bytes;
};

constexpr std::array<TargetChoice, 6> TARGET_CHOICES = {{{"None", 0},
                                                         {"1 MB", 1048576},
                                                         {"5 MB", 5 * 1048576},
                                                         {"10 MB", 10 * 1048576},
                                                         {"25 MB", 25 * 1048576},
                                                         {"Other size…", TYPED_TARGET}}};

struct DpiChoice {
  const char* text;
  int dpi;
};

// A resolution is shown with its number before its text.
constexpr std::array<DpiChoice, 3> DPI_CHOICES = {
    {{"Off", 0}, {"screen and e-mail", SCREEN_DPI}, {"print", PRINT_DPI}}};

// A dpi of 0 shows the bare text; the others read like "N dpi (print)".
QString dpi_choice_text(const DpiChoice& choice) {
  const QString text = QString::fromUtf8(choice.text);
  if (choice.dpi == 0) return text;
  return QString::number(choice.dpi) + QStringLiteral(" dpi (") + text + ')';
}

QComboBox* themed_list(const ThemeValues& theme, const char* name) {
  auto* list = new ThemedComboBox(QColor(theme.text_muted));
  list->setObjectName(name);
  list->setProperty(STYLE_PROPERTY, COMBO_STYLE);
  list->setFont(theme.font_base);
  // With the size policy below, the width comes from LIST_CHARS and not from the entries, so long
  // texts don't widen the list.
  list->setMinimumContentsLength(LIST_CHARS);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return list;
}

QLabel* heading(const QString& text, const ThemeValues& theme) {
  auto* label = new QLabel(text);
  label->setFont(theme.font_bold);
  return label;
}

}  // namespace

// One group of the dialog: a heading, then each option with its explanation under it in small,
// muted text, indented to the option's text.
class OptionsDialog::Group {
 public:
  // A Group owns nothing: it adds to the dialog's column, and the widgets stay with the dialog
  // after the Group is gone. The count test leaves out the gap above the first group.
  Group(QVBoxLayout* column, const QString& title, const ThemeValues& theme)
      : column_(column), theme_(theme) {
    if (column_->count() > 0) column_->addSpacing(10);
    column_->addWidget(heading(title, theme_));
  }

  // A check box named `name` with `text`, checked as `checked`, and `explanation` under it.
  QCheckBox* check(const QString& text, const char* name, bool checked,
                   const QString& explanation) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    box->setChecked(checked);
    column_->addWidget(box);
    explain(explanation, CHECK_INDENT);
    return box;
  }

  // `control` on a line of its own after `label` (none when empty), and `explanation` under it.
  void line(const QString& label, QLayout* control, const QString& explanation) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    if (!label.isEmpty()) row->addWidget(new QLabel(label));
    row->addLayout(control);
    // Takes up the rest of the row, so the control stays at its own width beside the label.
    row->addStretch(1);
    column_->addLayout(row);
    explain(explanation, 0);
  }
  // Puts a single widget into a layout of its own and passes it to the overload above, so both
  // forms get the same row.
  void line(const QString& label, QWidget* control, const QString& explanation) {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(control);
    line(label, box, explanation);
  }

  // Empty text adds no label, so the radio button rows leave no gap under them.
  void explain(const QString& text, int indent) {
    if (text.isEmpty()) return;
    auto* note = new QLabel(text);
    note->setFont(theme_.font_small);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme_.text_muted));
    note->setWordWrap(true);
    note->setContentsMargins(indent, 0, 0, 4);
    column_->addWidget(note);
  }

 private:
  // From a check box's left edge to its text.
  static constexpr int CHECK_INDENT = 24;

  QVBoxLayout* column_;
  const ThemeValues& theme_;
};

OptionsDialog::OptionsDialog(const WindowSettings& current, const ThemeValues& theme,
                             std::function<std::optional<std::string>()> choose_folder,
                             QWidget* parent)
    : QDialog(parent),
      choose_folder_(std::move(choose_folder)),
      output_folder_(current.output_folder) {
  setObjectName(OPTIONS_DIALOG_NAME);
  setWindowTitle(QStringLiteral("More options"));
  setFont(theme.font_base);
  // Wide enough that each explanation takes a line or two.
  setMinimumWidth(DIALOG_WIDTH);
  const BatchSettings& compress = current.compress;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 14, 18, 14);
  column->setSpacing(2);

  Group size(column, QStringLiteral("Size"), theme);
  never_larger_ = size.check(QStringLiteral("Keep the original when the copy is not smaller"),
                             NEVER_LARGER_NAME, compress.never_larger,
                             QStringLiteral("No copy comes out larger than its original."));
  target_size_ = themed_list(theme, TARGET_SIZE_NAME);
  for (const TargetChoice& choice : TARGET_CHOICES) {
    target_size_->addItem(QString::fromUtf8(choice.text), choice.bytes);
  }
  typed_target_mb_ = new QDoubleSpinBox;
  typed_target_mb_->setObjectName(TYPED_TARGET_NAME);
  typed_target_mb_->setRange(LEAST_TYPED_MB, MOST_TYPED_MB);
  typed_target_mb_->setDecimals(2);
  typed_target_mb_->setSingleStep(0.5);
  typed_target_mb_->setSuffix(QStringLiteral(" MB"));
  // Shown when the user first turns to "Other size…"; a stored size outside the presets replaces
  // it below.
  typed_target_mb_->setValue(2.0);
  // A stored size that is one of the presets selects it; findData() gives -1 for others. 5,242,880
  // bytes is the 5 MB entry, while 3,145,728 matches nothing, so "Other size…" is selected and the
  // box shows 3.00.
  const int preset = target_size_->findData(static_cast<qlonglong>(compress.target_size));
  if (preset >= 0) {
    target_size_->setCurrentIndex(preset);
  } else {
    target_size_->setCurrentIndex(target_size_->findData(TYPED_TARGET));
    typed_target_mb_->setValue(static_cast<double>(compress.target_size) / MEGABYTE);
  }
  auto* target_line = new QHBoxLayout;
  target_line->addWidget(target_size_);
  target_line->addWidget(typed_target_mb_);
  size.line(QStringLiteral("Target size per file:"), target_line,
            QStringLiteral("A copy above it is made again at a lower quality, then with smaller "
                           "pictures than the size limit asks, until it fits. A megabyte is "
                           "1,048,576 bytes, here as everywhere in Trelvo."));
  fit_dpi_ = themed_list(theme, FIT_DPI_NAME);
  for (const DpiChoice& choice : DPI_CHOICES)
    fit_dpi_->addItem(dpi_choice_text(choice), choice.dpi);
  // A stored resolution that is not in the list gives -1, which max() turns into the first entry,
  // "Off".
  fit_dpi_->setCurrentIndex(std::max(0, fit_dpi_->findData(compress.fit_dpi)));
  size.line(QStringLiteral("Fit pictures to their shown size:"), fit_dpi_,
            QStringLiteral("A picture shown small on a page or slide keeps only the pixels its "
                           "shown size needs at this many per inch; a smaller size limit wins."));
  deep_ = size.check(QStringLiteral("Also shrink what is not a picture"), DEEP_NAME, compress.deep,
                     QStringLiteral("A PDF also loses what no viewer shows: an authoring "
                                    "program's editing data and page thumbnails; its large "
                                    "inline images are re-encoded as the others, drawings of "
                                    "few colours keep every pixel, and fonts embedded whole "
                                    "keep only the glyphs they show. An Office "
                                    "document keeps one copy of a picture it holds twice, "
                                    "none of the pictures it never shows, and its text packed "
                                    "tighter."));
  convert_photos_ =
      size.check(QStringLiteral("Turn photos saved as PNG into JPEG"), CONVERT_PHOTOS_NAME,
                 compress.convert_photos,
                 QStringLiteral("A PNG photo in an Office document becomes a JPEG where that "
                                "takes under half its bytes; screenshots, charts and drawings "
                                "stay PNG, told by their many flat areas and few colours. A PDF "
                                "keeps such pictures as stored in place of making them JPEG."));

  Group kept(column, QStringLiteral("What each copy keeps"), theme);
  keep_dates_ =
      kept.check(QStringLiteral("Keep the files' dates"), KEEP_DATES_NAME, compress.keep_dates,
                 QStringLiteral("Each copy is dated as its original, not when it was made."));
  strip_private_ = kept.check(
      QStringLiteral("Remove camera and location data"), STRIP_PRIVATE_NAME, compress.strip_private,
      QStringLiteral("Camera, location and editing history leave the pictures, and the authors "
                     "leave the document's properties."));
  keep_metadata_ = kept.check(
      QStringLiteral("Keep photo information (date taken, camera)"), KEEP_METADATA_NAME,
      compress.keep_metadata,
      QStringLiteral("Re-encoded pictures keep their date taken, camera and description; with "
                     "camera and location data removed, location, serial numbers and owner "
                     "still go."));

  Group places_group(column, QStringLiteral("Where copies go"), theme);
  beside_ = new QRadioButton(QStringLiteral("Beside each original"));
  beside_->setObjectName(COPIES_BESIDE_NAME);
  in_folder_ = new QRadioButton(QStringLiteral("In one folder, with the folders below mirrored:"));
  in_folder_->setObjectName(COPIES_IN_FOLDER_NAME);
  // Checking either button unchecks the other; choose_output_folder() relies on this to go back to
  // beside_.
  auto* places = new QButtonGroup(this);
  places->addButton(beside_);
  places->addButton(in_folder_);
  (output_folder_.empty() ? beside_ : in_folder_)->setChecked(true);
  places_group.line(QString(), beside_, QString());
  auto* folder_line = new QHBoxLayout;
  folder_line->addWidget(in_folder_);
  auto* choose = new QPushButton(QStringLiteral("Choose…"));
  choose->setObjectName(CHOOSE_FOLDER_NAME);
  // Enter after choosing a folder means OK, not another choice.
  choose->setAutoDefault(false);
  folder_line->addWidget(choose);
  places_group.line(QString(), folder_line, QString());
  folder_label_ = new QLabel;
  folder_label_->setObjectName(OUTPUT_FOLDER_NAME);
  folder_label_->setContentsMargins(24, 0, 0, 0);
  folder_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(folder_label_);

  Group again(column, QStringLiteral("Running again"), theme);
  skip_existing_ = again.check(
      QStringLiteral("Skip files whose copy is up to date"), SKIP_EXISTING_NAME,
      current.skip_existing,
      QStringLiteral("A file is passed over when its copy was made from it as it is now, with "
                     "these settings."));

  column->addSpacing(10);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  column->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(choose, &QPushButton::clicked, this, [this] { choose_output_folder(); });
  // Picking the folder option with no folder yet opens the chooser at once. If it is dismissed,
  // choose_output_folder() checks beside_, which sends toggled(false) back through this handler
  // before the outer call ends; that inner pass opens nothing and only updates the enabled states.
  connect(in_folder_, &QRadioButton::toggled, this, [this](bool on) {
    if (on && output_folder_.empty()) choose_output_folder();
    update_enabled();
  });
  connect(target_size_, &QComboBox::currentIndexChanged, this, [this] { update_enabled(); });
  // Signals sent while the form was being filled reached no handler, so the label and the enabled
  // states are set here once by hand. Connecting earlier could have run update_enabled() before
  // the folder label was made.
  show_output_folder();
  update_enabled();
}

// Runs from the Choose button and from the in_folder_ handler. With a folder picked, copies go
// there; dismissed while an earlier folder is held, nothing changes; dismissed with none, the
// choice falls back to beside_, so that in_folder_ doesn't stay checked without a folder.
void OptionsDialog::choose_output_folder() {
  if (std::optional<std::string> folder = choose_folder_()) {
    // Set before in_folder_ is checked: the toggled handler would otherwise still find no folder
    // and open the chooser a second time.
    output_folder_ = std::move(*folder);
    in_folder_->setChecked(true);
  } else if (output_folder_.empty()) {
    beside_->setChecked(true);
  }
  show_output_folder();
}

// The folder stays on show while beside_ is checked, greyed out by update_enabled(), so switching
// back needs no new choice.
void OptionsDialog::show_output_folder() {
  folder_label_->setText(output_folder_.empty() ? QStringLiteral("No folder chosen")
                                                : QString::fromStdString(output_folder_));
}

void OptionsDialog::update_enabled() {
  // Shown only where it counts, so that no size stands beside "None".
  const bool typed = target_size_->currentData().toLongLong() == TYPED_TARGET;
  typed_target_mb_->setEnabled(typed);
  typed_target_mb_->setVisible(typed);
  folder_label_->setEnabled(in_folder_->isChecked());
}

// `base` is a copy, so settings the dialog has no control for pass through as they were.
WindowSettings OptionsDialog::chosen(WindowSettings base) const {
  BatchSettings& compress = base.compress;
  compress.never_larger = never_larger_->isChecked();
  const qlonglong target = target_size_->currentData().toLongLong();
  // TYPED_TARGET is sorted out before the cast, which would turn -1 into a huge unsigned size. A
  // typed size is rounded to the nearest byte: 0.10 MB is 104,857.6 and becomes 104,858, and 1.43
  // MB becomes 1,499,464.
  compress.target_size =
      target == TYPED_TARGET
          ? static_cast<std::uint64_t>(std::llround(typed_target_mb_->value() * MEGABYTE))
          : static_cast<std::uint64_t>(target);
  compress.fit_dpi = fit_dpi_->currentData().toInt();
  compress.deep = deep_->isChecked();
  compress.convert_photos = convert_photos_->isChecked();
  compress.keep_dates = keep_dates_->isChecked();
  compress.strip_private = strip_private_->isChecked();
  compress.keep_metadata = keep_metadata_->isChecked();
  // An empty folder stands for copies beside the originals, the same reading the constructor uses;
  // a folder still held in output_folder_ is left out of the result when beside_ is checked.
  base.output_folder = in_folder_->isChecked() ? output_folder_ : std::string();
  base.skip_existing = skip_existing_->isChecked();
  return base;
}

}  // namespace trelvo
