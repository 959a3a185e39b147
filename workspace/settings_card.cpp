#include "workspace/settings_card.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QSizePolicy>
#include <QSlider>
#include <QVBoxLayout>
#include <array>

#include "trelvo/engine/settings.h"
#include "workspace/dialogs.h"
#include "workspace/elided_text.h"
#include "workspace/options_dialog.h"
#include "workspace/style_names.h"
#include "workspace/themed_combo_box.h"
#include "workspace/window_host.h"

namespace trelvo {
namespace {

constexpr int SLIDER_LENGTH = 280;
constexpr int QUALITY_LABEL_CHARS = 6;
constexpr int SIZE_LIST_CHARS = 26;

struct SizeChoice {
  const char* text;
  int max_size;
};

// Largest first; a limit is shown with its number of pixels before its text.
constexpr std::array<SizeChoice, 4> SIZE_CHOICES = {
    {{"Keep original size", SETTINGS_LIMITS.max_sizes[0]},
     {"Sharp", SETTINGS_LIMITS.max_sizes[3]},
     {"Recommended", SETTINGS_LIMITS.max_sizes[2]},
     {"Strongest compression", SETTINGS_LIMITS.max_sizes[1]}}};
// An index into SIZE_CHOICES, not a pixel count: entry 2 is the 1280 one, so reordering the table
// means changing this too.
constexpr int DEFAULT_SIZE_CHOICE = 2;

QString size_choice_text(const SizeChoice& choice) {
  const QString text = QString::fromUtf8(choice.text);
  if (choice.max_size == 0) return text;
  return QString::number(choice.max_size) + QStringLiteral("px (") + text + ')';
}

QString percent_label(int quality) { return QString::number(quality) + '%'; }

}  // namespace

// Only keeps the reference; no widget exists until build_settings runs.
SettingsCard::SettingsCard(WindowHost& host) : host_(host) {}

void SettingsCard::build_settings() {
  const ThemeValues& theme = host_.theme();
  const QString& card_color = theme.card_color;
  const auto [card, content] = host_.make_card();
  options_ = load_window_settings(*open_user_settings());

  auto* title_box = new QHBoxLayout;
  title_box->setContentsMargins(14, 10, 14, 6);
  title_box->setSpacing(0);
  title_box->addWidget(
      host_.make_label(QStringLiteral("⚙️  Compression settings (applied to all files)"),
                       theme.font_bold, theme.text_dark, card_color));
  title_box->addStretch(1);
  content->addLayout(title_box);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(14, 0, 14, 12);
  row->setSpacing(20);
  content->addLayout(row);

  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  left->addWidget(host_.make_label(QStringLiteral("Image quality:"), theme.font_bold,
                                   theme.text_dark, card_color));
  left->addSpacing(4);
  auto* slider_line = new QHBoxLayout;
  slider_line->setSpacing(0);
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setObjectName(QUALITY_SLIDER_NAME);
  slider_->setRange(SETTINGS_LIMITS.least_quality, SETTINGS_LIMITS.most_quality);
  slider_->setValue(options_.compress.quality);
  slider_->setFixedWidth(SLIDER_LENGTH);
  QLabel* quality_label = host_.make_label(percent_label(slider_->value()), theme.font_bold,
                                           theme.accent_color, card_color);
  quality_label->setObjectName(QUALITY_LABEL_NAME);
  quality_label->setAlignment(Qt::AlignCenter);
  quality_label->setFixedWidth(QUALITY_LABEL_CHARS *
                               QFontMetrics(theme.font_bold).horizontalAdvance(QLatin1Char('0')));
  QObject::connect(slider_, &QSlider::valueChanged, quality_label, [quality_label](int quality) {
    quality_label->setText(percent_label(quality));
  });
  host_.add_tab_stop(slider_);
  slider_line->addWidget(slider_);
  slider_line->addSpacing(6);
  slider_line->addWidget(quality_label);
  slider_line->addSpacing(6);
  slider_line->addStretch(1);
  left->addLayout(slider_line);
  left->addSpacing(2);
  left->addWidget(
      host_.make_label(QStringLiteral("  %1% = Strongest compression   %2% = High quality")
                           .arg(SETTINGS_LIMITS.least_quality)
                           .arg(SETTINGS_LIMITS.most_quality),
                       theme.font_small, theme.text_muted, card_color));
  row->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addWidget(host_.make_label(QStringLiteral("Image size limit:"), theme.font_bold,
                                    theme.text_dark, card_color));
  right->addSpacing(4);
  size_limit_ = new ThemedComboBox(QColor(theme.text_muted));
  size_limit_->setObjectName(SIZE_LIMIT_NAME);
  size_limit_->setProperty(STYLE_PROPERTY, COMBO_STYLE);
  size_limit_->setFont(theme.font_base);
  for (const SizeChoice& choice : SIZE_CHOICES) {
    size_limit_->addItem(size_choice_text(choice), choice.max_size);
  }
  const int remembered = size_limit_->findData(options_.compress.max_size);
  size_limit_->setCurrentIndex(remembered >= 0 ? remembered : DEFAULT_SIZE_CHOICE);
  size_limit_->setMinimumContentsLength(SIZE_LIST_CHARS);
  size_limit_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  host_.add_tab_stop(size_limit_);
  right->addWidget(size_limit_);
  right->addSpacing(2);
  size_note_ = host_.make_label(QString(), theme.font_small, theme.text_muted, card_color);
  size_note_->setObjectName(SIZE_NOTE_NAME);
  right->addWidget(size_note_);
  row->addLayout(right, 0);

  auto* options_line = new QHBoxLayout;
  options_line->setContentsMargins(14, 0, 14, 10);
  options_line->setSpacing(12);
  summary_ = host_.make_label(QString(), theme.font_small, theme.text_muted, card_color);
  summary_->setObjectName(OPTIONS_SUMMARY_NAME);
  // A long line is cut with "…" at the card's edge rather than widening the window; its tooltip
  // has it all.
  summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  elide_when_narrow(summary_);
  options_line->addWidget(summary_, 1);
  auto* more = new QPushButton(QStringLiteral("More options…"));
  more->setObjectName(MORE_OPTIONS_NAME);
  more->setFont(theme.font_small);
  more->setCursor(Qt::PointingHandCursor);
  more->setFocusPolicy(Qt::TabFocus);
  QObject::connect(more, &QPushButton::clicked, more, [this] { open_options(); });
  host_.add_tab_stop(more);
  options_line->addWidget(more, 0);
  content->addLayout(options_line);
  take_options(options_);

  // A drag is remembered where it ends, not at every step on the way.
  QObject::connect(slider_, &QSlider::valueChanged, slider_, [this] {
    if (!slider_->isSliderDown()) remember();
  });
  QObject::connect(slider_, &QSlider::sliderReleased, slider_, [this] { remember(); });
  QObject::connect(size_limit_, &QComboBox::currentIndexChanged, size_limit_,
                   [this] { remember(); });

  host_.place(card, {20, 0, 20, 10});
}

BatchSettings SettingsCard::read_settings() const { return read_window_settings().compress; }

// Starts from options_ and overwrites the two values the controls own. The copies of those in
// options_ may be stale: loaded with quality 80 and the slider moved to 60, options_ still says 80
// and the result says 60.
WindowSettings SettingsCard::read_window_settings() const {
  WindowSettings settings = options_;
  settings.compress.quality = slider_->value();
  settings.compress.max_size = size_limit_->currentData().toInt();
  return settings;
}

void SettingsCard::open_options() {
  auto* dialog = new OptionsDialog(
      read_window_settings(), host_.theme(),
      [this] {
        return host_.dialogs().choose_folder(host_.window(),
                                             QStringLiteral("Select the folder for the copies"));
      },
      host_.window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Runs on OK only, so cancelling leaves options_ and the store untouched. The dialog still
  // exists at this point, as delete-on-close defers the deletion, and its controls can be read.
  // Quality and size limit are read afresh from the card as the base.
  QObject::connect(dialog, &QDialog::accepted, summary_, [this, dialog] {
    take_options(dialog->chosen(read_window_settings()));
    remember();
  });
  dialog->open();
}

void SettingsCard::take_options(const WindowSettings& chosen) {
  options_ = chosen;
  const QString line = options_summary(options_);
  summary_->setText(line);
  QString tooltip = line;
  if (!options_.output_folder.empty()) {
    tooltip += QStringLiteral("\nCopies go to ") + QString::fromStdString(options_.output_folder);
  }
  summary_->setToolTip(tooltip);
  // A target can make pictures smaller than the limit, "Keep original size" included.
  size_note_->setText(options_.compress.target_size > 0
                          ? QStringLiteral("  A target size can make pictures smaller still")
                          : QStringLiteral("  Resize keeps the original aspect ratio"));
}

// Writes all settings, not just the changed one. The temporary store lives until the call ends,
// and its destructor flushes the values to the file.
void SettingsCard::remember() const {
  save_window_settings(*open_user_settings(), read_window_settings());
}

}  // namespace trelvo
