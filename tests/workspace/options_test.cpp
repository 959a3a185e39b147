// The options dialog of the settings card in the real window: what it sets is remembered by the
// next window, and runs in worker processes keep originals, put copies in a folder and skip
// up-to-date copies as it says.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "app/theme.h"
#include "platform/file_io.h"
#include "tests/app/named_widgets.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/document_fixtures.h"
#include "tests/workspace/fake_dialogs.h"
#include "tests/workspace/in_process_batch.h"
#include "trelvo/engine/paths.h"
#include "trelvo/engine/result.h"
#include "trelvo/engine/settings.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"
#include "workspace/settings_card.h"
#include "workspace/window_settings.h"

namespace trelvo::testing {
namespace {

namespace fs = std::filesystem;

// Gives a test cleared stored settings and a real window whose batches use the worker program.
// Helpers drive it as a user would: choose_options goes through the dialog, run adds files and
// starts a batch, and row, status and tooltip read the outcome from the table.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the window is built, because a window takes up the remembered settings as it
    // opens; otherwise the choices of an earlier test would show up in this one.
    open_user_settings()->clear();
    open_window();
  }

  // The window closed and a new one opened, as the next start of the program opens it.
  void reopen_window() {
    // The app was built on root's window, so it has to go first.
    app.reset();
    root.reset();
    open_window();
  }

  // Sets root, app and dialogs together. After a reopen, pointers to widgets of the old window are
  // dangling, so tests look widgets up again by name.
  void open_window() {
    root = std::make_unique<QMainWindow>();
    app = std::make_unique<TrelvoApp>(root.get());
    dialogs = use_fake_dialogs(*app);
    BatchOptions options;
    options.worker_program = TRELVO_WORKER_PROGRAM;
    app->batch().use_options(options);
    root->show();
    // A fatal failure here returns from this function alone. Called from SetUp, it also keeps the
    // test body from running, since gtest skips the body after a fatal failure in SetUp.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  }

  // Looks a widget up in the current window. A missing one is recorded as a failure and comes back
  // as null, because the ASSERT macros cannot be used in a function that returns a value.
  template <typename W>
  W* named(const char* name) const {
    // The qualified name reaches the free function that this member hides; inside trelvo,
    // `testing` means trelvo::testing and not gtest's namespace.
    W* widget = testing::named<W>(*root, name);
    if (widget == nullptr) ADD_FAILURE() << "no widget named " << name;
    return widget;
  }
  QPushButton* button(const char* name) const { return named<QPushButton>(name); }
  QTreeWidget* table() const { return named<QTreeWidget>(TABLE_NAME); }
  QLabel* progress_label() const { return named<QLabel>(PROGRESS_LABEL_NAME); }

  // Opens the dialog with the link, lets `set` change its controls, and presses OK (or Cancel).
  void choose_options(const std::function<void(QDialog&)>& set, bool ok = true) {
    // The click returns while the dialog is still open, so the test can work its controls from the
    // same thread.
    QTest::mouseClick(button(MORE_OPTIONS_NAME), Qt::LeftButton);
    auto* dialog = root->findChild<QDialog*>(QString::fromLatin1(OPTIONS_DIALOG_NAME));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    set(*dialog);
    auto* box = dialog->findChild<QDialogButtonBox*>();
    box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    // A deferred delete waits for the event loop. Carrying it out here removes the closed dialog,
    // so that the next search by name cannot find the old one instead of the new.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Searches below the dialog rather than the whole window, and reports a missing control by its
  // name before returning null.
  template <typename W>
  static W* in(QDialog& dialog, const char* name) {
    W* widget = dialog.findChild<W*>(QString::fromLatin1(name));
    if (widget == nullptr) ADD_FAILURE() << "no control named " << name;
    return widget;
  }

  // Chooses an entry by its full text, upper and lower case included. findText gives -1 when
  // nothing matches, and setting that index would clear the choice, so the assertion stops there.
  static void pick(QComboBox* list, const QString& text) {
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
  }

  // Adds the files to those already listed, then runs the whole list. The answer is queued first
  // because add_files asks its dialog for the paths.
  void run(const std::vector<std::string>& files) {
    dialogs->file_answers.push_back(files);
    app->file_list().add_files();
    run_listed();
  }
  // Runs the rows as they stand, so calling it again repeats the same files under the current
  // options. The wait handles window events meanwhile and gives up after 120 seconds; it returns
  // at once when no batch was started.
  void run_listed() {
    QTest::mouseClick(button(RUN_BUTTON_NAME), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->batch().batch_running(); }, 120000));
  }

  // Rows count from 0. An index past the end gives null, which status and tooltip would
  // dereference, so callers must ask only for rows they have added.
  QTreeWidgetItem* row(int index) const { return table()->topLevelItem(index); }
  std::string status(int index) const { return row(index)->text(kStatusColumn).toStdString(); }
  std::string tooltip(int index) const { return row(index)->toolTip(kStatusColumn).toStdString(); }
  std::string summary_line() const {
    return named<QLabel>(OPTIONS_SUMMARY_NAME)->text().toStdString();
  }

  // A picture that ImageMagick saved at quality 10: no copy at a higher quality is smaller.
  std::string tight_jpeg(const std::string& name) const {
    const std::string path = dir.file(name);
    // The fixed seed makes the noise the same on each run. The quotes let the path contain spaces,
    // and ImageMagick's convert must be on the search path.
    const std::string make =
        "convert -size 200x150 xc: -seed 4 +noise Random -quality 10 '" + path + "'";
    EXPECT_EQ(std::system(make.c_str()), 0);
    return path;
  }

  TempDir dir;
  std::unique_ptr<QMainWindow> root;
  // Declared after root, so it is destroyed before the window it was built on.
  std::unique_ptr<TrelvoApp> app;
  FakeDialogs* dialogs = nullptr;
};

// Takes the settings through two round trips: everything switched on and read back in a new
// window, then everything but a target switched off and read back again. Between them, a cancelled
// dialog must leave the stored values alone.
TEST_F(OptionsTest, WhatTheDialogSetsIsBackInTheNextWindow) {
  EXPECT_EQ(summary_line(), "Options: none");
  named<QSlider>(QUALITY_SLIDER_NAME)->setValue(35);
  // Entry 1 is the 1920 limit, as the value read back below shows.
  named<QComboBox>(SIZE_LIMIT_NAME)->setCurrentIndex(1);
  const std::string out = dir.file("copies");
  // Queued before the dialog opens, because checking the folder button asks for a folder straight
  // away.
  dialogs->folder_answers.push_back(out);
  choose_options([&](QDialog& dialog) {
    in<QCheckBox>(dialog, NEVER_LARGER_NAME)->setChecked(true);
    pick(in<QComboBox>(dialog, TARGET_SIZE_NAME), QStringLiteral("Other size…"));
    in<QDoubleSpinBox>(dialog, TYPED_TARGET_NAME)->setValue(7.5);
    pick(in<QComboBox>(dialog, FIT_DPI_NAME), QStringLiteral("220 dpi (print)"));
    in<QCheckBox>(dialog, DEEP_NAME)->setChecked(true);
    in<QCheckBox>(dialog, CONVERT_PHOTOS_NAME)->setChecked(true);
    // Choosing the folder place asks for the folder at once.
    in<QRadioButton>(dialog, COPIES_IN_FOLDER_NAME)->setChecked(true);
    in<QCheckBox>(dialog, SKIP_EXISTING_NAME)->setChecked(true);
    in<QCheckBox>(dialog, KEEP_DATES_NAME)->setChecked(true);
    in<QCheckBox>(dialog, STRIP_PRIVATE_NAME)->setChecked(true);
    in<QCheckBox>(dialog, KEEP_METADATA_NAME)->setChecked(true);
  });
  // A typed target is told with two decimals and the folder by its last name alone. Quality and
  // size limit were changed too, but they have no part in this line.
  EXPECT_EQ(summary_line(),
            "Options: never larger · target 7.50 MB · fit to 220 dpi · also what is not a picture "
            "· PNG photos to JPEG · copies to “copies” · skip up-to-date · keep dates · no camera "
            "or location data · "
            "keep photo information");

  reopen_window();
  const WindowSettings back = app->settings().read_window_settings();
  EXPECT_EQ(back.compress.quality, 35);
  EXPECT_EQ(back.compress.max_size, 1920);
  EXPECT_TRUE(back.compress.never_larger);
  // Megabytes here are 1048576 bytes: 7.5 × 1048576 = 7864320.
  EXPECT_EQ(back.compress.target_size, 7864320u);
  EXPECT_EQ(back.compress.fit_dpi, 220);
  EXPECT_TRUE(back.compress.deep);
  EXPECT_TRUE(back.compress.convert_photos);
  EXPECT_TRUE(back.compress.keep_dates);
  EXPECT_TRUE(back.compress.strip_private);
  EXPECT_TRUE(back.compress.keep_metadata);
  // The full path is remembered, although the summary line shows just "copies".
  EXPECT_EQ(back.output_folder, out);
  EXPECT_TRUE(back.skip_existing);
  EXPECT_EQ(named<QLabel>(QUALITY_LABEL_NAME)->text(), QStringLiteral("35%"));
  // These 22 characters are plain ASCII and end before the first separator, which takes more than
  // one byte, so the cut cannot split a character.
  EXPECT_EQ(summary_line().substr(0, 22), "Options: never larger ");

  // The dialog opens on them; Cancel takes none of its changes, OK takes them all.
  choose_options(
      [&](QDialog& dialog) {
        EXPECT_TRUE(in<QRadioButton>(dialog, COPIES_IN_FOLDER_NAME)->isChecked());
        EXPECT_EQ(in<QDoubleSpinBox>(dialog, TYPED_TARGET_NAME)->value(), 7.5);
        EXPECT_TRUE(in<QDoubleSpinBox>(dialog, TYPED_TARGET_NAME)->isEnabled());
        in<QCheckBox>(dialog, NEVER_LARGER_NAME)->setChecked(false);
      },
      false);
  // The cancelled dialog had this box unchecked, so true here means that the change was dropped.
  EXPECT_TRUE(app->settings().read_settings().never_larger);
  choose_options([&](QDialog& dialog) {
    in<QCheckBox>(dialog, NEVER_LARGER_NAME)->setChecked(false);
    pick(in<QComboBox>(dialog, TARGET_SIZE_NAME), QStringLiteral("5 MB"));
    pick(in<QComboBox>(dialog, FIT_DPI_NAME), QStringLiteral("Off"));
    in<QCheckBox>(dialog, DEEP_NAME)->setChecked(false);
    in<QCheckBox>(dialog, CONVERT_PHOTOS_NAME)->setChecked(false);
    // Going back to copies beside the originals also clears the remembered folder, which is
    // checked as an empty path after the reopen.
    in<QRadioButton>(dialog, COPIES_BESIDE_NAME)->setChecked(true);
    in<QCheckBox>(dialog, SKIP_EXISTING_NAME)->setChecked(false);
    in<QCheckBox>(dialog, KEEP_DATES_NAME)->setChecked(false);
    in<QCheckBox>(dialog, STRIP_PRIVATE_NAME)->setChecked(false);
    in<QCheckBox>(dialog, KEEP_METADATA_NAME)->setChecked(false);
  });
  reopen_window();
  const WindowSettings again = app->settings().read_window_settings();
  EXPECT_FALSE(again.compress.never_larger);
  EXPECT_EQ(again.compress.target_size, 5u * 1048576u);
  EXPECT_EQ(again.compress.fit_dpi, 0);
  EXPECT_FALSE(again.compress.deep);
  EXPECT_FALSE(again.compress.convert_photos);
  EXPECT_EQ(again.output_folder, "");
  // A target picked from the list is told as the list shows it, "5 MB", without the two decimals
  // of a typed one.
  EXPECT_EQ(summary_line(), "Options: target 5 MB");
}

// A typed target reads back in megabytes, as typed; the size limit's row says a target can go
// past it; the typed size shows only where it counts; Enter after choosing a folder means OK.
TEST_F(OptionsTest, ATargetIsToldInMegabytesAndTheDialogAnswersEnterWithOK) {
  // Looks the label up and reads it on each call, so the same helper shows the text before and
  // after the target is set.
  const auto size_note = [this] { return named<QLabel>(SIZE_NOTE_NAME)->text().toStdString(); };
  EXPECT_EQ(size_note(), "  Resize keeps the original aspect ratio");
  const std::string out = dir.file("copies");
  dialogs->folder_answers.push_back(out);
  // Opened by hand instead of through choose_options, because the test checks the controls between
  // steps and Enter, not a click on OK, has to close the dialog.
  QTest::mouseClick(button(MORE_OPTIONS_NAME), Qt::LeftButton);
  auto* dialog = root->findChild<QDialog*>(QString::fromLatin1(OPTIONS_DIALOG_NAME));
  ASSERT_NE(dialog, nullptr);
  auto* typed = in<QDoubleSpinBox>(*dialog, TYPED_TARGET_NAME);
  EXPECT_FALSE(typed->isVisible());
  pick(in<QComboBox>(*dialog, TARGET_SIZE_NAME), QStringLiteral("Other size…"));
  EXPECT_TRUE(typed->isVisible());
  // 0.3 MB is 314572.8 bytes, not a whole number, so this also checks that a byte count near it is
  // still told as 0.30.
  typed->setValue(0.3);
  QTest::mouseClick(in<QPushButton>(*dialog, CHOOSE_FOLDER_NAME), Qt::LeftButton);
  EXPECT_TRUE(in<QRadioButton>(*dialog, COPIES_IN_FOLDER_NAME)->isChecked());
  // In a Qt dialog a push button can become the default one when it takes the focus, so Enter
  // right after the folder button was clicked could press that button again. Here it has to mean
  // OK.
  QTest::keyClick(dialog, Qt::Key_Return);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The one queued answer was used: the folder button asked for it and selected the folder place
  // along with it.
  EXPECT_TRUE(dialogs->folder_answers.empty());
  EXPECT_EQ(root->findChild<QDialog*>(QString::fromLatin1(OPTIONS_DIALOG_NAME)), nullptr)
      << "Enter did not close the dialog";
  EXPECT_EQ(summary_line(), "Options: target 0.30 MB · copies to “copies”");
  EXPECT_EQ(size_note(), "  A target size can make pictures smaller still");
}

// The window offers what the engine takes, from the same table as the command line.
TEST_F(OptionsTest, TheControlsOfferTheSettingsLimits) {
  const SettingsLimits& limits = SETTINGS_LIMITS;
  const QSlider* quality = named<QSlider>(QUALITY_SLIDER_NAME);
  EXPECT_EQ(quality->minimum(), limits.least_quality);
  EXPECT_EQ(quality->maximum(), limits.most_quality);
  // Collects the values stored with the entries, not their texts, and sorts them because a list
  // may show them in another order: the size list runs 0, 1920, 1280, 1024.
  const auto offered = [](const QComboBox* list) {
    std::vector<int> values;
    for (int i = 0; i < list->count(); ++i) values.push_back(list->itemData(i).toInt());
    std::sort(values.begin(), values.end());
    return values;
  };
  const std::vector<int> sizes(limits.max_sizes.begin(), limits.max_sizes.end());
  // The offered values are sorted, so the table has to hold its sizes in ascending order, with 0
  // for no limit, to compare equal.
  EXPECT_EQ(offered(named<QComboBox>(SIZE_LIMIT_NAME)), sizes);
  choose_options([&](QDialog& dialog) {
    const std::vector<int> dpi = offered(in<QComboBox>(dialog, FIT_DPI_NAME));
    // 0 is the "Off" entry. It lies outside the range of real resolutions, which is why the loop
    // below lets it through separately.
    EXPECT_EQ(dpi, (std::vector<int>{0, limits.screen_dpi, limits.print_dpi}));
    for (const int value : dpi) {
      EXPECT_TRUE(value == 0 || (value >= limits.least_fit_dpi && value <= limits.most_fit_dpi));
    }
  });
}

TEST_F(OptionsTest, RememberedValuesTheControlsDoNotOfferGiveWayToTheirDefaults) {
  {
    // The store lives in its own block so that it is destroyed, and its values written out, before
    // the new window reads them.
    const std::unique_ptr<QSettings> store = open_user_settings();
    store->setValue("compression/quality", 500);
    store->setValue("compression/max_size", 777);
    // Qt turns a non-empty string other than "0" or "false" into true, so a plain conversion of
    // this value would switch the option on; the test expects it off.
    store->setValue("compression/never_larger", "perhaps");
    store->setValue("compression/fit_dpi", 96);
    store->setValue("compression/target_size", "lots");
  }
  reopen_window();
  const BatchSettings settings = app->settings().read_settings();
  // 500 lies past the slider's end and comes back as 90, its maximum, not as the 60 of a fresh
  // window. 777 is no entry of the size list, so that setting returns to 1280.
  EXPECT_EQ(settings.quality, 90);
  EXPECT_EQ(settings.max_size, 1280);
  EXPECT_FALSE(settings.never_larger);
  EXPECT_EQ(settings.target_size, 0u);
  EXPECT_EQ(settings.fit_dpi, 0);
  EXPECT_EQ(summary_line(), "Options: none");
}

TEST_F(OptionsTest, NeverLargerOnATightFileKeepsTheOriginalAndSaysSo) {
  const std::string tight = tight_jpeg("tight.jpg");
  // The top of the slider, far above the quality of 10 the file was saved at, so that the new
  // encoding comes out larger.
  named<QSlider>(QUALITY_SLIDER_NAME)->setValue(90);
  choose_options(
      [](QDialog& dialog) { in<QCheckBox>(dialog, NEVER_LARGER_NAME)->setChecked(true); });
  run({tight});
  EXPECT_EQ(status(0), "➖ Kept original");
  EXPECT_NE(tooltip(0).find("was not smaller"), std::string::npos) << tooltip(0);
  // Keeping the original still writes a copy, and it is byte for byte the input.
  EXPECT_EQ(read_bytes(output_path_for(tight)), read_bytes(tight));

  // Without the option the same file gets the larger copy the encoder made, and says by how much.
  choose_options(
      [](QDialog& dialog) { in<QCheckBox>(dialog, NEVER_LARGER_NAME)->setChecked(false); });
  // The row is still listed, so the same file runs again with the option off.
  run_listed();
  // Growth appears as a negative reduction, hence the minus sign right after "Reduced".
  EXPECT_TRUE(status(0).starts_with("✅ Reduced -")) << status(0);
  EXPECT_NE(tooltip(0).find(", grew by "), std::string::npos) << tooltip(0);
  EXPECT_GT(file_size_of(output_path_for(tight)), file_size_of(tight));
}

// A file from an added folder lands under that folder's name, so album/trip/beach.png goes to
// out/album/trip, while a file added alone goes straight into out.
TEST_F(OptionsTest, CopiesGoUnderTheChosenFolderMirroringTheFoldersAdded) {
  const fs::path album = dir.path() / "album";
  fs::create_directories(album / "trip");
  write_bytes(utf8_of(album / "cover.jpg"), jpeg_picture(640, 480));
  write_bytes(utf8_of(album / "trip" / "beach.png"), png_picture(300, 200));
  const std::string alone = dir.file("alone.jpg");
  write_bytes(alone, jpeg_picture(500, 400));
  const std::string out = dir.file("out");
  dialogs->folder_answers.push_back(out);
  choose_options(
      [](QDialog& dialog) { in<QRadioButton>(dialog, COPIES_IN_FOLDER_NAME)->setChecked(true); });
  // The output folder's answer was used up by the dialog above, so this one goes to add_folder.
  dialogs->folder_answers.push_back(utf8_of(album));
  app->file_list().add_folder();
  run({alone});

  // Each picture has a size of its own, so a copy made from the wrong original would show. All of
  // them are below the 1280 limit and keep their size.
  struct Copy {
    fs::path path;
    QSize size;
  };
  for (const Copy& copy :
       {Copy{fs::path(out) / "album" / "cover_compressed.jpg", {640, 480}},
        Copy{fs::path(out) / "album" / "trip" / "beach_compressed.png", {300, 200}},
        Copy{fs::path(out) / "alone_compressed.jpg", {500, 400}}}) {
    const QImage decoded(QString::fromStdString(utf8_of(copy.path)));
    EXPECT_EQ(decoded.size(), copy.size) << copy.path;
  }
  // Nothing may appear beside the originals once a folder is chosen.
  EXPECT_FALSE(fs::exists(album / "cover_compressed.jpg"));
  EXPECT_FALSE(fs::exists(output_path_for(alone)));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(status(i).starts_with("✅ Reduced ")) << status(i);
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_TRUE(dialogs->messages[0].text.endsWith(QString::fromStdString(
      "\n\nNew files are saved under '" + out +
      "', in folders named as those the originals were added from (suffix \"_compressed\").")))
      << dialogs->messages[0].text.toStdString();
  // The summary is given the chosen folder once, not the three folders in which the copies ended
  // up.
  EXPECT_EQ(dialogs->summary_folders, std::vector<std::string>{out});
}

TEST_F(OptionsTest, AnOutputFolderThatCannotBeMadeFailsItsRowsAndWritesNothing) {
  const std::string photo = dir.file("photo.jpg");
  write_bytes(photo, jpeg_picture(320, 240));
  // A file stands where the folder would have to be.
  const std::string blocked = dir.file("blocked");
  write_bytes(blocked, "not a folder");
  dialogs->folder_answers.push_back(blocked);
  choose_options(
      [](QDialog& dialog) { in<QRadioButton>(dialog, COPIES_IN_FOLDER_NAME)->setChecked(true); });
  run({photo});
  EXPECT_EQ(status(0), "❌ Error");
  EXPECT_TRUE(tooltip(0).starts_with("Cannot create folder '" + blocked + "'")) << tooltip(0);
  // The file in the way must survive the failed attempt to make a folder there.
  EXPECT_EQ(read_bytes(blocked), "not a folder");
  EXPECT_FALSE(fs::exists(output_path_for(photo)));
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_NE(dialogs->messages[0].text.indexOf("• Failed: 1 file(s)"), -1);
  // A run in which everything failed must still give all five buttons back.
  EXPECT_EQ(five_buttons_enabled(*root), std::vector<bool>(5, true));
}

// The first run makes a copy of each file. Then one original and one copy are altered so that
// comparing dates alone would call both copies up to date, and the second run has to remake
// exactly those two.
TEST_F(OptionsTest, SkippingLeavesUpToDateCopiesAndRemakesTheOthersSayingWhy) {
  const std::string fresh = dir.file("fresh.jpg");
  const std::string changed = dir.file("changed.jpg");
  const std::string by_hand = dir.file("by hand.jpg");
  write_bytes(fresh, jpeg_picture(640, 480));
  write_bytes(changed, jpeg_picture(600, 400));
  write_bytes(by_hand, jpeg_picture(500, 300));
  run({fresh, changed, by_hand});
  const std::string fresh_copy = read_bytes(output_path_for(fresh));
  // Changed after its copy was made, yet still older than the copy.
  fs::last_write_time(fs_path(changed),
                      fs::last_write_time(fs_path(changed)) - std::chrono::hours(1));
  // Newer than its original, but a file that Trelvo did not make.
  fs::remove(fs_path(output_path_for(by_hand)));
  // Written anew after the removal, so the file at the copy's place holds nothing from the first
  // run.
  write_bytes(output_path_for(by_hand), "a copy made by hand");
  // One hour newer than the original: by date it would pass as up to date, so only the missing
  // record of its making can get it replaced.
  fs::last_write_time(fs_path(output_path_for(by_hand)),
                      fs::last_write_time(fs_path(by_hand)) + std::chrono::hours(1));

  choose_options(
      [](QDialog& dialog) { in<QCheckBox>(dialog, SKIP_EXISTING_NAME)->setChecked(true); });
  // Drops the first run's summary, so that the count of one below belongs to the second run.
  dialogs->messages.clear();
  run_listed();
  EXPECT_EQ(status(0), "⏭️ Skipped: copy up to date");
  EXPECT_NE(tooltip(0).find(output_path_for(fresh)), std::string::npos) << tooltip(0);
  EXPECT_EQ(read_bytes(output_path_for(fresh)), fresh_copy);
  EXPECT_TRUE(status(1).starts_with("✅ Reduced ")) << status(1);
  EXPECT_TRUE(status(2).starts_with("✅ Reduced ")) << status(2);
  EXPECT_NE(read_bytes(output_path_for(by_hand)), "a copy made by hand");
  const std::string log = named<QPlainTextEdit>(LOG_PANEL_NAME)->toPlainText().toStdString();
  EXPECT_NE(log.find("[System] Making the copy of 'changed.jpg' again: the original changed "
                     "since the copy was made."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[System] Making the copy of 'by hand.jpg' again: no record of how it was "
                     "made."),
            std::string::npos)
      << log;
  // The skipped file counts as processed, hence 3/3; the saving comes from the two copies made
  // again.
  EXPECT_TRUE(progress_label()->text().startsWith("Processed 3/3 file(s), saved "));
  ASSERT_EQ(dialogs->messages.size(), 1u);
  EXPECT_NE(dialogs->messages[0].text.indexOf("• Skipped, copy up to date: 1 file(s)"), -1);

  // The copies made again are up to date in their turn: no batch runs at all, and the run still
  // ends with its summary.
  dialogs->messages.clear();
  run_listed();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status(i), "⏭️ Skipped: copy up to date") << i;
  EXPECT_EQ(progress_label()->text(), QStringLiteral("Processed 3/3 file(s)"));
  ASSERT_EQ(dialogs->messages.size(), 1u);
  // Skipped files add nothing to the totals, so all three sizes are zero although the originals
  // are not empty.
  EXPECT_TRUE(dialogs->messages[0].text.endsWith(
      QStringLiteral("• Skipped, copy up to date: 3 file(s)\n\n• Total original size: 0.0 KB\n"
                     "• Total compressed size: 0.0 KB\n• Total saved: 0.0 KB\n\n"
                     "No new files were made: every copy was already up to date.")))
      << dialogs->messages[0].text.toStdString();
  EXPECT_EQ(five_buttons_enabled(*root), std::vector<bool>(5, true));

  // Other settings make every copy again.
  choose_options([](QDialog& dialog) { in<QCheckBox>(dialog, KEEP_DATES_NAME)->setChecked(true); });
  // No file has changed since the last run; the switched option alone makes the copies out of
  // date.
  run_listed();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(status(i).starts_with("✅ Reduced ")) << status(i);
}

// The engine's outcome against the run's target, as the engine tells it: the row says which.
TEST_F(OptionsTest, ARowSaysWhenItsCopyKeptTheOriginalOrMissedTheTarget) {
  struct Case {
    std::uint64_t new_size;
    bool kept_original;
    std::string status;
    std::string tooltip;
  };
  // Each original is 3145728 bytes, 3 MB. Shrinking it to 524288 saves 2621440, which is 83.3%;
  // shrinking it to 2097152 saves 33.3% and stays 1 MB above the target.
  const std::vector<Case> cases = {
      {524288, false, "✅ Reduced 83.3%", "3.00 MB → 512.0 KB, saved 2.50 MB"},
      {2097152, false, "⚠️ Reduced 33.3%, above target",
       "3.00 MB → 2.00 MB, saved 1.00 MB; 1.00 MB above the target of 1 MB"},
      {3145728, true, "➖ Kept original",
       "The compressed copy was not smaller, so the copy is the original unchanged (3.00 MB); "
       "2.00 MB above the target of 1 MB"},
  };
  // Replaces the worker program with a call in this process. It runs on the batch's thread and
  // reads `cases` by reference, so the vector has to outlive the run, which run_listed waits for.
  app->batch().use_options(
      in_process_batches([&](const std::string& path, int, int, const LogCallback&) {
        // The last character of the path picks the case: "f2" gives '2' - '0' = 2.
        const Case& c = cases.at(static_cast<std::size_t>(path.back() - '0'));
        CompressionResult result;
        result.success = true;
        result.orig_size = 3145728;
        result.new_size = c.new_size;
        result.kept_original = c.kept_original;
        // Subtracts only above the target, since the sizes are unsigned and 524288 - 1048576 would
        // wrap to a huge number. The call is not passed the target, so this figure must match the
        // "1 MB" chosen below.
        result.target_missed_by = c.new_size > 1048576 ? c.new_size - 1048576 : 0;
        result.output = path + "_compressed";
        return result;
      }));
  choose_options([](QDialog& dialog) {
    pick(in<QComboBox>(dialog, TARGET_SIZE_NAME), QStringLiteral("1 MB"));
  });
  // No such files need to exist: the in-process runner carries on without a stamp, and the
  // replaced engine looks only at the name.
  dialogs->file_answers.push_back({"f0", "f1", "f2"});
  app->file_list().add_files();
  run_listed();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(status(static_cast<int>(i)), cases[i].status);
    EXPECT_EQ(tooltip(static_cast<int>(i)), cases[i].tooltip);
  }
  // 2.50 MB from the first file, 1.00 MB from the second and nothing from the one kept as it was.
  EXPECT_EQ(progress_label()->text(), QStringLiteral("Processed 3/3 file(s), saved 3.50 MB"));
}

}  // namespace
}  // namespace trelvo::testing
