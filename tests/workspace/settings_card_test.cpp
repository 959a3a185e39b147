// The settings card: the quality slider with its value label, the size-limit list, and what
// read_settings yields from them.
#include <QComboBox>
#include <QKeyEvent>
#include <QSlider>
#include <QStringList>

#include "tests/app/window_fixture.h"
#include "workspace/settings_card.h"

namespace trelvo::testing {
namespace {

using SettingsCardTest = WindowTest;

// The values of a window with nothing remembered, read both from the settings and from what the
// controls show.
TEST_F(SettingsCardTest, StartsAtQuality60AndThe1280Limit) {
  const BatchSettings settings = app->settings().read_settings();
  EXPECT_EQ(settings.quality, 60);
  EXPECT_EQ(settings.max_size, 1280);
  EXPECT_EQ(named<QLabel>(QUALITY_LABEL_NAME)->text(), QStringLiteral("60%"));
  EXPECT_EQ(named<QComboBox>(SIZE_LIMIT_NAME)->currentText(),
            QStringLiteral("1280px (Recommended)"));
}

// Moves the slider by keys and checks after each one that the label and read_settings agree, with
// no further step needed to apply the value.
TEST_F(SettingsCardTest, SliderEndsAndTheValueLabelFollowIt) {
  QSlider* slider = named<QSlider>(QUALITY_SLIDER_NAME);
  EXPECT_EQ(slider->minimum(), 20);
  EXPECT_EQ(slider->maximum(), 90);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Home);
  EXPECT_EQ(app->settings().read_settings().quality, 20);
  EXPECT_EQ(named<QLabel>(QUALITY_LABEL_NAME)->text(), QStringLiteral("20%"));
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_EQ(app->settings().read_settings().quality, 90);
  EXPECT_EQ(named<QLabel>(QUALITY_LABEL_NAME)->text(), QStringLiteral("90%"));
  // The slider stands at its maximum of 90, so one step to the left gives 89.
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(app->settings().read_settings().quality, 89);
  EXPECT_EQ(named<QLabel>(QUALITY_LABEL_NAME)->text(), QStringLiteral("89%"));
}

TEST_F(SettingsCardTest, EachSizeChoiceGivesItsLimit) {
  QComboBox* list = named<QComboBox>(SIZE_LIMIT_NAME);
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
  EXPECT_EQ(shown, (QStringList{"Keep original size", "1920px (Sharp)", "1280px (Recommended)",
                                "1024px (Strongest compression)"}));
  // In the order of the entries above, with 0 for "Keep original size".
  const int limits[] = {0, 1920, 1280, 1024};
  for (int i = 0; i < list->count(); ++i) {
    list->setCurrentIndex(i);
    EXPECT_EQ(app->settings().read_settings().max_size, limits[i]) << shown[i].toStdString();
    // Changing the limit must leave the quality where it was.
    EXPECT_EQ(app->settings().read_settings().quality, 60);
  }
}

TEST_F(SettingsCardTest, TheLimitBelongsToTheEntryNotToTheTextItShows) {
  QComboBox* list = named<QComboBox>(SIZE_LIMIT_NAME);
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
  // Each entry shows another entry's text, so a limit read from the text would be wrong.
  for (int i = 0; i < list->count(); ++i) list->setItemText(i, shown[list->count() - 1 - i]);
  // Entry 1 now reads "1280px (Recommended)" and must still give 1920. With four entries, the
  // reversal leaves none showing its own text.
  const int limits[] = {0, 1920, 1280, 1024};
  for (int i = 0; i < list->count(); ++i) {
    list->setCurrentIndex(i);
    EXPECT_EQ(app->settings().read_settings().max_size, limits[i])
        << list->itemText(i).toStdString();
  }
}

TEST_F(SettingsCardTest, NothingCanBeTypedIntoTheSizeList) {
  QComboBox* list = named<QComboBox>(SIZE_LIMIT_NAME);
  EXPECT_FALSE(list->isEditable());
  list->setFocus();
  QTest::keyClicks(list, "800px");
  EXPECT_EQ(list->count(), 4);
  // Keys typed on a list that cannot be edited may still move the choice by keyboard search, so
  // this asks that the current text is one of the entries, not which one.
  EXPECT_TRUE(list->findText(list->currentText()) >= 0);
}

// Finds the labels by their text, then checks fonts, colours and the positions of the two columns
// relative to the card.
TEST_F(SettingsCardTest, CardLayout) {
  QLabel* title = label(QStringLiteral("⚙️  Compression settings (applied to all files)"));
  QLabel* quality_caption = label(QStringLiteral("Image quality:"));
  QLabel* quality_hint =
      label(QStringLiteral("  20% = Strongest compression   90% = High quality"));
  QLabel* size_caption = label(QStringLiteral("Image size limit:"));
  QLabel* size_hint = label(QStringLiteral("  Resize keeps the original aspect ratio"));
  // Stops here if a label was not found, since the pointers are dereferenced from here on.
  ASSERT_TRUE(title && quality_caption && quality_hint && size_caption && size_hint);

  for (QLabel* bold : {title, quality_caption, size_caption}) {
    EXPECT_EQ(bold->font(), app->theme().font_bold);
    EXPECT_EQ(foreground_of(bold), QColor(app->theme().text_dark));
  }
  for (QLabel* hint : {quality_hint, size_hint}) {
    EXPECT_EQ(hint->font(), app->theme().font_small);
    EXPECT_EQ(foreground_of(hint), QColor(app->theme().text_muted));
  }
  EXPECT_EQ(named<QLabel>(QUALITY_LABEL_NAME)->font(), app->theme().font_bold);
  EXPECT_EQ(foreground_of(named<QLabel>(QUALITY_LABEL_NAME)), QColor(app->theme().accent_color));
  EXPECT_EQ(named<QComboBox>(SIZE_LIMIT_NAME)->font(), app->theme().font_base);

  // The rectangles are all taken relative to the window, so that widgets with different parents
  // can be compared.
  const QRect card = in_window(title->parentWidget());
  const QRect slider = in_window(named<QSlider>(QUALITY_SLIDER_NAME));
  const QRect value = in_window(named<QLabel>(QUALITY_LABEL_NAME));
  const QRect list = in_window(named<QComboBox>(SIZE_LIMIT_NAME));
  EXPECT_EQ(in_window(quality_caption).left(), card.left() + 1 + 14);
  EXPECT_EQ(slider.left(), in_window(quality_caption).left());
  EXPECT_EQ(slider.width(), 280);
  // QRect's right() is the last column inside the rectangle, so + 1 steps just past the slider and
  // 6 is the gap.
  EXPECT_EQ(value.left(), slider.right() + 1 + 6);
  // Slider and value label may differ in height, so the higher of their tops counts as the top of
  // the row, 4 pixels below the caption.
  EXPECT_EQ(in_window(quality_caption).top() + quality_caption->height() + 4,
            std::min(slider.top(), value.top()));
  EXPECT_GT(in_window(quality_hint).top(), slider.bottom());
  // The right column keeps the width it needs at the card's right end.
  EXPECT_EQ(list.right(), card.right() - 1 - 14);
  EXPECT_EQ(in_window(size_caption).left(), list.left());
  EXPECT_EQ(in_window(size_hint).left(), list.left());
  EXPECT_EQ(in_window(size_caption).top(), in_window(quality_caption).top());
  // The two columns must stay at least 20 pixels apart.
  EXPECT_GE(list.left() - (value.right() + 1), 20);
}

}  // namespace
}  // namespace trelvo::testing
