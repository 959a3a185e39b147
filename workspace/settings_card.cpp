#include "workspace/settings_card.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <array>

#include "workspace/style_names.h"
#include "workspace/themed_combo_box.h"
#include "workspace/window_host.h"

namespace trelvo {
namespace {

constexpr int MIN_QUALITY = 20;
constexpr int MAX_QUALITY = 90;
constexpr int DEFAULT_QUALITY = 60;
constexpr int SLIDER_LENGTH = 280;
constexpr int QUALITY_LABEL_CHARS = 6;
constexpr int SIZE_LIST_CHARS = 26;

constexpr std::array<const char*, 4> SIZE_CHOICES = {"Keep original size", "1920px (Sharp)",
                                                     "1280px (Recommended)",
                                                     "1024px (Strongest compression)"};
constexpr int DEFAULT_SIZE_CHOICE = 2;

QString percent_label(int quality) { return QString::number(quality) + '%'; }

}  // namespace

SettingsCard::SettingsCard(WindowHost& host) : host_(host) {}

void SettingsCard::_build_settings() {
  const ThemeValues& theme = host_.theme();
  const QString& card_color = theme.card_color;
  const auto [card, content] = host_.make_card();

  auto* title_box = new QVBoxLayout;
  title_box->setContentsMargins(14, 10, 14, 6);
  title_box->addWidget(
      host_.make_label(QStringLiteral("⚙️  Compression settings (applied to all files)"),
                       theme.font_bold, theme.text_dark, card_color));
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
  slider = new QSlider(Qt::Horizontal);
  slider->setRange(MIN_QUALITY, MAX_QUALITY);
  slider->setValue(DEFAULT_QUALITY);
  slider->setFixedWidth(SLIDER_LENGTH);
  lbl_quality = host_.make_label(percent_label(DEFAULT_QUALITY), theme.font_bold,
                                 theme.accent_color, card_color);
  lbl_quality->setAlignment(Qt::AlignCenter);
  lbl_quality->setFixedWidth(QUALITY_LABEL_CHARS *
                             QFontMetrics(theme.font_bold).horizontalAdvance(QLatin1Char('0')));
  QObject::connect(slider, &QSlider::valueChanged, lbl_quality,
                   [label = lbl_quality](int quality) { label->setText(percent_label(quality)); });
  slider_line->addWidget(slider);
  slider_line->addSpacing(6);
  slider_line->addWidget(lbl_quality);
  slider_line->addSpacing(6);
  slider_line->addStretch(1);
  left->addLayout(slider_line);
  left->addSpacing(2);
  left->addWidget(
      host_.make_label(QStringLiteral("  20% = Strongest compression   90% = High quality"),
                       theme.font_small, theme.text_muted, card_color));
  row->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addWidget(host_.make_label(QStringLiteral("Image size limit:"), theme.font_bold,
                                    theme.text_dark, card_color));
  right->addSpacing(4);
  combo_resize = new ThemedComboBox(QColor(theme.text_muted));
  combo_resize->setProperty(STYLE_PROPERTY, COMBO_STYLE);
  combo_resize->setFont(theme.font_base);
  for (const char* choice : SIZE_CHOICES) combo_resize->addItem(QString::fromUtf8(choice));
  combo_resize->setCurrentIndex(DEFAULT_SIZE_CHOICE);
  combo_resize->setMinimumContentsLength(SIZE_LIST_CHARS);
  combo_resize->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  right->addWidget(combo_resize);
  right->addSpacing(2);
  right->addWidget(host_.make_label(QStringLiteral("  Resize keeps the original aspect ratio"),
                                    theme.font_small, theme.text_muted, card_color));
  row->addLayout(right, 0);

  host_.place(card, {20, 0, 20, 10});
}

BatchSettings SettingsCard::_read_settings() const {
  const QString choice = combo_resize->currentText();
  int max_size = 0;
  if (choice.contains(QStringLiteral("1920px"))) {
    max_size = 1920;
  } else if (choice.contains(QStringLiteral("1280px"))) {
    max_size = 1280;
  } else if (choice.contains(QStringLiteral("1024px"))) {
    max_size = 1024;
  }
  BatchSettings settings;
  settings.quality = slider->value();
  settings.max_size = max_size;
  return settings;
}

}  // namespace trelvo
