// Files and folders dropped on the window, and paths given at start-up, join the list as Add
// Files and Add Folder add them.
#include "tests/workspace/file_drop_test.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <filesystem>

#include "platform/file_io.h"
#include "tests/app/window_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/fake_dialogs.h"
#include "workspace/file_drop.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"
#include "workspace/settings_card.h"

namespace trelvo::testing {
namespace {

// Runs against the whole application window from WindowTest, with its files in a temporary folder
// of its own for each test.
class FileDropTest : public WindowTest {
 protected:
  std::string make_file(const std::string& name) {
    const std::string path = dir.file(name);
    // The name may contain subfolders, as in "scans/page 1.pdf", so the parent folders have to
    // exist before the write.
    std::filesystem::create_directories(fs_path(path).parent_path());
    write_bytes(path, "0123456789");
    return path;
  }

  QPoint centre_of(const QWidget* widget) const { return in_window(widget).center(); }

  std::string log() const { return log_lines(); }

  TempDir dir;
};

TEST_F(FileDropTest, FilesAndFoldersJoinTheListInTheirDroppedOrder) {
  // The non-ASCII names also check that paths survive the trip through QUrl and QString and back
  // to UTF-8.
  const std::string photo = make_file("Ảnh chụp 2.jpg");
  const std::string report = make_file("báo cáo quý 3.pdf");
  make_file("Thư mục ảnh/Ảnh 10.png");
  make_file("Thư mục ảnh/Ảnh 2.png");
  make_file("Thư mục ảnh/ghi chú.txt");
  const std::string folder = dir.file("Thư mục ảnh");

  // The photo is dropped twice, and the second time it must neither be listed again nor counted.
  const auto data = file_urls({photo, folder, report, photo});
  ASSERT_TRUE(drop_at(&root, centre_of(table()->viewport()), *data));
  // The folder's files take the folder's place between the two loose files, in natural order: "Ảnh
  // 2" comes before "Ảnh 10", which plain text order would reverse.
  EXPECT_EQ(app->file_list().files(), (std::vector<std::string>{photo, folder + "/Ảnh 2.png",
                                                                folder + "/Ảnh 10.png", report}));
  // Loose files are reported in runs broken by a folder. The photo alone gives a total of 1, the
  // folder adds 2 and skips its .txt file, and the last run holds the report and the repeated
  // photo, so it adds 1 and ends at 4.
  EXPECT_EQ(log(),
            "[System] Added 1 new file(s). Total: 1 file(s).\n"
            "[System] Scanned folder 'Thư mục ảnh' (including subfolders): added 2 file(s).\n"
            "[System] Skipped 1 unsupported file(s).\n"
            "[System] Added 1 new file(s). Total: 4 file(s).\n");
  EXPECT_EQ(table()->topLevelItem(0)->text(kNameColumn), QStringLiteral("Ảnh chụp 2.jpg"));
  EXPECT_EQ(button(RUN_BUTTON_NAME)->text(), QStringLiteral("▶   START COMPRESSING 4 FILES"));
}

TEST_F(FileDropTest, EveryPartOfTheWindowTakesTheDrop) {
  // The places cover the toolbar, the list, the settings, the log, the run button and the header,
  // including the viewports of the scrolling widgets, which are the widgets actually under the
  // pointer there.
  const std::vector<std::pair<const char*, QWidget*>> places = {
      {"toolbar button", button(ADD_FILES_BUTTON_NAME)},
      {"file count", named<QLabel>(FILE_COUNT_NAME)},
      {"table", table()->viewport()},
      {"slider", named<QSlider>(QUALITY_SLIDER_NAME)},
      {"log", log_panel()->viewport()},
      {"run button", button(RUN_BUTTON_NAME)},
      {"header", label(QStringLiteral("Trelvo"))},
  };
  for (const auto& [place, widget] : places) {
    SCOPED_TRACE(place);
    const std::string path = make_file(std::string(place) + ".png");
    // A child that accepted drops itself would be chosen before the window and keep the drop from
    // it, so the target has to be the window at each place.
    EXPECT_EQ(drop_target(&root, centre_of(widget)), &root);
    EXPECT_TRUE(drop_at(&root, centre_of(widget), *file_urls({path})));
    // Each place drops a file named after it, so a drop that was accepted but not added cannot
    // pass on an earlier file.
    EXPECT_EQ(app->file_list().files().back(), path);
  }
}

TEST_F(FileDropTest, ADragWithoutLocalFilesIsRefused) {
  QMimeData web;
  web.setUrls({QUrl("https://example.com/photo.jpg")});
  QMimeData text;
  // The text is the path of a file that exists, so the refusal comes from the kind of data, not
  // from a missing file.
  text.setText(QString::fromStdString(make_file("a.jpg")));
  for (const QMimeData* data : {&web, &text}) {
    EXPECT_FALSE(drop_at(&root, centre_of(table()->viewport()), *data));
  }
  EXPECT_TRUE(app->file_list().files().empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(FileDropTest, DroppedPathsKeepTheirSpellingWithoutATrailingSeparator) {
  const std::string folder = dir.file("Hồ sơ  hai dấu cách");
  std::filesystem::create_directories(fs_path(folder));
  QMimeData data;
  // The folder's trailing slash must go, while its double space stays. In the second path "%" and
  // "#" are ordinary characters and must not come back as an escape or a fragment.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/")),
                QUrl::fromLocalFile(QStringLiteral("/tmp/a b%c#d.jpg"))});
  EXPECT_EQ(dropped_paths(data), (std::vector<std::string>{folder, "/tmp/a b%c#d.jpg"}));
}

TEST_F(FileDropTest, StartUpPathsAreAddedAndAMissingOneIsNamed) {
  const std::string sheet = make_file("Bảng lương.xlsx");
  make_file("scans/page 1.pdf");
  const std::string missing = dir.file("không có.pdf");
  // The missing path comes first to show that it does not stop the ones after it, nor count
  // towards the totals.
  app->file_list().add_paths({missing, sheet, dir.file("scans")});
  EXPECT_EQ(app->file_list().files(),
            (std::vector<std::string>{sheet, dir.file("scans") + "/page 1.pdf"}));
  EXPECT_EQ(log(),
            "[System] Not added: '" + missing +
                "' does not exist.\n"
                "[System] Added 1 new file(s). Total: 1 file(s).\n"
                "[System] Scanned folder 'scans' (including subfolders): added 1 file(s).\n");
}

}  // namespace
}  // namespace trelvo::testing
