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
constexpr qlonglong TYPED_TARGET = -1;
constexpr double LEAST_TYPED_MB = 0.1;
constexpr double MOST_TYPED_MB = 10000.0;
constexpr int LIST_CHARS = 24;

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

constexpr std::array<DpiChoice, 3> DPI_CHOICES = {
    {{"Off", 0}, {"150 dpi (screen and e-mail)", SCREEN_DPI}, {"220 dpi (print)", PRINT_DPI}}};

QComboBox* themed_list(const ThemeValues& theme, const char* name) {
  auto* list = new ThemedComboBox(QColor(theme.text_muted));
  list->setObjectName(name);
  list->setProperty(STYLE_PROPERTY, COMBO_STYLE);
  list->setFont(theme.font_base);
  list->setMinimumContentsLength(LIST_CHARS);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return list;
}

QCheckBox* check_box(const QString& text, const char* name, bool checked) {
  auto* box = new QCheckBox(text);
  box->setObjectName(name);
  box->setChecked(checked);
  return box;
}

QLabel* heading(const QString& text, const ThemeValues& theme) {
  auto* label = new QLabel(text);
  label->setFont(theme.font_bold);
  return label;
}

}  // namespace

OptionsDialog::OptionsDialog(const WindowSettings& current, const ThemeValues& theme,
                             std::function<std::optional<std::string>()> choose_folder,
                             QWidget* parent)
    : QDialog(parent),
      choose_folder_(std::move(choose_folder)),
      output_folder_(current.output_folder) {
  setObjectName(OPTIONS_DIALOG_NAME);
  setWindowTitle(QStringLiteral("More options"));
  setFont(theme.font_base);
  const BatchSettings& compress = current.compress;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 14, 18, 14);
  column->setSpacing(6);

  column->addWidget(heading(QStringLiteral("Size"), theme));
  never_larger_ = check_box(QStringLiteral("Keep the original when the copy is not smaller"),
                            NEVER_LARGER_NAME, compress.never_larger);
  column->addWidget(never_larger_);

  auto* lists = new QGridLayout;
  lists->setHorizontalSpacing(10);
  lists->addWidget(new QLabel(QStringLiteral("Target size per file:")), 0, 0);
  target_size_ = themed_list(theme, TARGET_SIZE_NAME);
  for (const TargetChoice& choice : TARGET_CHOICES) {
    target_size_->addItem(QString::fromUtf8(choice.text), choice.bytes);
  }
  typed_target_mb_ = new QDoubleSpinBox;
  typed_target_mb_->setObjectName(TYPED_TARGET_NAME);
  typed_target_mb_->setRange(LEAST_TYPED_MB, MOST_TYPED_MB);
  typed_target_mb_->setDecimals(1);
  typed_target_mb_->setSingleStep(0.5);
  typed_target_mb_->setSuffix(QStringLiteral(" MB"));
  typed_target_mb_->setValue(2.0);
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
  lists->addLayout(target_line, 0, 1);

  lists->addWidget(new QLabel(QStringLiteral("Fit pictures to their shown size:")), 1, 0);
  fit_dpi_ = themed_list(theme, FIT_DPI_NAME);
  for (const DpiChoice& choice : DPI_CHOICES)
    fit_dpi_->addItem(QString::fromUtf8(choice.text), choice.dpi);
  fit_dpi_->setCurrentIndex(std::max(0, fit_dpi_->findData(compress.fit_dpi)));
  lists->addWidget(fit_dpi_, 1, 1, Qt::AlignLeft);
  column->addLayout(lists);
  deep_ = check_box(QStringLiteral("Also shrink what is not a picture"), DEEP_NAME, compress.deep);
  column->addWidget(deep_);

  column->addSpacing(8);
  column->addWidget(heading(QStringLiteral("Where copies go"), theme));
  beside_ = new QRadioButton(QStringLiteral("Beside each original"));
  beside_->setObjectName(COPIES_BESIDE_NAME);
  in_folder_ = new QRadioButton(QStringLiteral("In one folder, with the folders below mirrored:"));
  in_folder_->setObjectName(COPIES_IN_FOLDER_NAME);
  auto* places = new QButtonGroup(this);
  places->addButton(beside_);
  places->addButton(in_folder_);
  (output_folder_.empty() ? beside_ : in_folder_)->setChecked(true);
  column->addWidget(beside_);
  auto* folder_line = new QHBoxLayout;
  folder_line->addWidget(in_folder_);
  auto* choose = new QPushButton(QStringLiteral("Choose…"));
  choose->setObjectName(CHOOSE_FOLDER_NAME);
  folder_line->addWidget(choose);
  folder_line->addStretch(1);
  column->addLayout(folder_line);
  folder_label_ = new QLabel;
  folder_label_->setObjectName(OUTPUT_FOLDER_NAME);
  folder_label_->setContentsMargins(24, 0, 0, 0);
  folder_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(folder_label_);
  skip_existing_ = check_box(QStringLiteral("Skip files whose copy is up to date"),
                             SKIP_EXISTING_NAME, current.skip_existing);
  column->addWidget(skip_existing_);
  keep_dates_ =
      check_box(QStringLiteral("Keep the files' dates"), KEEP_DATES_NAME, compress.keep_dates);
  column->addWidget(keep_dates_);

  column->addSpacing(8);
  column->addWidget(heading(QStringLiteral("Privacy"), theme));
  strip_private_ = check_box(QStringLiteral("Remove camera and location data"), STRIP_PRIVATE_NAME,
                             compress.strip_private);
  column->addWidget(strip_private_);

  column->addSpacing(10);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  column->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(choose, &QPushButton::clicked, this, [this] { choose_output_folder(); });
  connect(in_folder_, &QRadioButton::toggled, this, [this](bool on) {
    if (on && output_folder_.empty()) choose_output_folder();
    update_enabled();
  });
  connect(target_size_, &QComboBox::currentIndexChanged, this, [this] { update_enabled(); });
  show_output_folder();
  update_enabled();
}

void OptionsDialog::choose_output_folder() {
  if (std::optional<std::string> folder = choose_folder_()) {
    output_folder_ = std::move(*folder);
    in_folder_->setChecked(true);
  } else if (output_folder_.empty()) {
    beside_->setChecked(true);
  }
  show_output_folder();
}

void OptionsDialog::show_output_folder() {
  folder_label_->setText(output_folder_.empty() ? QStringLiteral("No folder chosen")
                                                : QString::fromStdString(output_folder_));
}

void OptionsDialog::update_enabled() {
  typed_target_mb_->setEnabled(target_size_->currentData().toLongLong() == TYPED_TARGET);
  folder_label_->setEnabled(in_folder_->isChecked());
}

WindowSettings OptionsDialog::chosen(WindowSettings base) const {
  BatchSettings& compress = base.compress;
  compress.never_larger = never_larger_->isChecked();
  const qlonglong target = target_size_->currentData().toLongLong();
  compress.target_size =
      target == TYPED_TARGET
          ? static_cast<std::uint64_t>(std::llround(typed_target_mb_->value() * MEGABYTE))
          : static_cast<std::uint64_t>(target);
  compress.fit_dpi = fit_dpi_->currentData().toInt();
  compress.deep = deep_->isChecked();
  compress.keep_dates = keep_dates_->isChecked();
  compress.strip_private = strip_private_->isChecked();
  base.output_folder = in_folder_->isChecked() ? output_folder_ : std::string();
  base.skip_existing = skip_existing_->isChecked();
  return base;
}

}  // namespace trelvo
