// The file list panel on its own, in a plain host window: the list actions with real files and
// folders, what they log, and the run button's action.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/named_widgets.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/fake_window_host.h"
#include "tests/workspace/file_table_cells.h"
#include "trelvo/engine/kinds.h"
#include "workspace/file_kinds.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"

namespace trelvo::testing {
namespace {

// Each test works the panel as a user would: it queues a dialog answer in the fake host, clicks a
// real button found by name, and then compares what the panel holds, what the table shows and what
// was logged. The list keeps the paths, the table is rebuilt from it with fresh "Pending" rows,
// and the log is cumulative, so a status set by hand tells whether a rebuild took place.
class FileListPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel.build_toolbar();
    panel.build_file_list();
    panel.build_run_button();
    host.window()->show();
    // A fatal failure in SetUp makes the test body be skipped, so no test clicks on a window that
    // was not shown in time.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window()));
  }

  template <typename W>
  W* named(const char* name) const {
    // The qualifier is needed because a plain "named" would find this member again. Inside this
    // namespace "testing" means trelvo::testing, which is also why the base class is written with
    // a leading "::".
    W* widget = testing::named<W>(*host.window(), name);
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded and
    // the null goes back to the caller.
    if (widget == nullptr) ADD_FAILURE() << "no widget named " << name;
    return widget;
  }
  QPushButton* button(const char* name) const { return named<QPushButton>(name); }
  QTreeWidget* table() const { return named<QTreeWidget>(TABLE_NAME); }

  // The default of 100 bytes is 100 / 1024 = 0.098 KB, shown as "0.1 KB" in the expected rows.
  std::string make_file(const std::string& name, std::size_t bytes = 100) {
    return make_listed_file(dir, name, bytes);
  }

  // An empty vector plays a cancelled dialog.
  void add(std::vector<std::string> paths) {
    add_through_dialog(*dialogs, button(ADD_FILES_BUTTON_NAME), std::move(paths));
  }

  std::vector<std::vector<std::string>> cells() const { return table_cells(*table()); }

  std::string log() const { return host.log_text(); }

  // Members are initialised in the order of declaration, and both "dialogs" and "panel" are made
  // from the host, so it must stay above them. Destruction runs in reverse, so the panel goes
  // before the host it refers to.
  FakeWindowHost host;
  FakeDialogs* dialogs = &host.fake_dialogs();
  int runs = 0;
  // Stands in for the batch run: pressing the run button only raises the counter.
  FileListPanel panel{host, [this] { ++runs; }};
  TempDir dir;
};

TEST_F(FileListPanelTest, RowsShowNumberNameTypeSizeAndPending) {
  // The names cover the type column's cases: known extensions in either case, an unknown one shown
  // in lower case (".TXT" gives ".txt"), no extension, and a name that is only a dot and letters,
  // which counts as having none.
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"photo.JPG", 500}, {"Report.PDF", 0},    {"deck.pptx", 2 * 1048576}, {"sheet.xlsx", 100},
      {"old.doc", 100},   {"letter.docx", 100}, {"notes.TXT", 100},         {"README", 100},
      {".png", 100},      {"scan.heic", 100},   {"x_compressed.png", 100},
  };
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : files) paths.push_back(make_file(name, bytes));
  // This file is not created, so its size cannot be read and the row shows "?"; the path is listed
  // all the same.
  paths.push_back(dir.file("gone.webp"));
  add(paths);

  const std::vector<std::vector<std::string>> expected = {
      {"1", "photo.JPG", "Image", "0.5 KB", "", "", "Pending"},
      {"2", "Report.PDF", "PDF", "0.0 KB", "", "", "Pending"},
      {"3", "deck.pptx", "PowerPoint", "2.00 MB", "", "", "Pending"},
      {"4", "sheet.xlsx", "Excel", "0.1 KB", "", "", "Pending"},
      {"5", "old.doc", "Word", "0.1 KB", "", "", "Pending"},
      {"6", "letter.docx", "Word", "0.1 KB", "", "", "Pending"},
      {"7", "notes.TXT", ".txt", "0.1 KB", "", "", "Pending"},
      {"8", "README", "", "0.1 KB", "", "", "Pending"},
      {"9", ".png", "", "0.1 KB", "", "", "Pending"},
      {"10", "scan.heic", "Image", "0.1 KB", "", "", "Pending"},
      {"11", "x_compressed.png", "Image", "0.1 KB", "", "", "Pending"},
      {"12", "gone.webp", "Image", "?", "", "", "Pending"},
  };
  EXPECT_EQ(cells(), expected);
  EXPECT_EQ(panel.files(), paths);
  for (int r = 0; r < table()->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* row = table()->topLevelItem(r);
    // A number, not text: the "#" column shows the position counted from 1.
    const QVariant id = row->data(kIdxColumn, ROW_ID_ROLE);
    // The type is checked apart from the value because toULongLong would also convert a text such
    // as "3".
    EXPECT_EQ(id.metaType(), QMetaType::fromType<qulonglong>());
    EXPECT_EQ(id.toULongLong(), static_cast<qulonglong>(r));
  }
  const QTreeWidgetItem* row = table()->topLevelItem(0);
  EXPECT_EQ(row->textAlignment(kIdxColumn), Qt::AlignCenter);
  EXPECT_EQ(row->textAlignment(kNameColumn), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(row->textAlignment(kTypeColumn), Qt::AlignCenter);
  EXPECT_EQ(row->textAlignment(kSizeColumn), Qt::AlignCenter);
  EXPECT_EQ(row->textAlignment(kStatusColumn), Qt::AlignLeft | Qt::AlignVCenter);

  // A file deleted since shows "?" at the next rebuild.
  std::filesystem::remove(fs_path(paths[0]));
  // A cancel does not rebuild the rows, so the size read earlier stays although the file is gone.
  add({});
  EXPECT_EQ(cells()[0][3], "0.5 KB");
  // The path is already listed and adds no row, yet the answer makes the table rebuild and read
  // the sizes again.
  add({paths[0]});
  EXPECT_EQ(cells()[0][3], "?");
}

TEST_F(FileListPanelTest, AddFilesAppendsOnlyNewExactPathsAndAlwaysRebuilds) {
  const std::string a = make_file("a.pdf");
  const std::string b = make_file("b.png");
  add({a, b});
  EXPECT_EQ(dialogs->seen_filters.size(), OPEN_FILETYPES.size());
  for (std::size_t i = 0; i < OPEN_FILETYPES.size(); ++i) {
    EXPECT_EQ(dialogs->seen_filters[i].label, OPEN_FILETYPES[i].label);
    EXPECT_EQ(dialogs->seen_filters[i].patterns, OPEN_FILETYPES[i].patterns);
  }
  EXPECT_EQ(log(), "[System] Added 2 new file(s). Total: 2 file(s).\n");

  // Cancelled: nothing changes, not even the statuses.
  panel.set_row_status(0, QStringLiteral("✅ Reduced 10.0%"));
  add({});
  // A rebuild would have put "Pending" here, so the surviving text shows that the rows were left
  // alone.
  EXPECT_EQ(cells()[0][kStatusColumn], "✅ Reduced 10.0%");
  EXPECT_EQ(log(), "[System] Added 2 new file(s). Total: 2 file(s).\n");

  // Paths already listed are skipped, also within one answer; the rows are rebuilt regardless.
  const std::string b_other_spelling = dir.file("./b.png");
  // Four paths add one: b and a are listed already, the "./" spelling is new because paths are
  // compared as text, and its repeat is a duplicate within the same answer. The total goes from 2
  // to 3.
  add({b, a, b_other_spelling, b_other_spelling});
  EXPECT_EQ(panel.files(), (std::vector<std::string>{a, b, b_other_spelling}));
  EXPECT_EQ(cells()[0][kStatusColumn], "Pending");
  EXPECT_EQ(log(),
            "[System] Added 2 new file(s). Total: 2 file(s).\n"
            "[System] Added 1 new file(s). Total: 3 file(s).\n");
  add({a});
  // The log keeps its earlier messages, so rfind cuts out the last one.
  EXPECT_EQ(log().substr(log().rfind("[System]")),
            "[System] Added 0 new file(s). Total: 3 file(s).\n");
}

// The dialog's filters are texts of their own, so they are checked against the kinds table: the
// first offers every kind in the table's order, and each kind has one filter of its own besides.
TEST(OpenDialogFilters, CoverTheKindsTable) {
  std::string every;
  for (const FileKind& kind : FILE_KINDS) {
    // The separator goes before each pattern but the first, giving "*.x;*.y" for the extensions
    // ".x" and ".y".
    every += (every.empty() ? "*" : ";*") + std::string(kind.extension);
    int filters = 0;
    // The first and last filters are left out: they offer all kinds together and all files, and
    // are checked below the loop.
    for (std::size_t i = 1; i + 1 < OPEN_FILETYPES.size(); ++i) {
      // Semicolons at both ends let the search match whole patterns only: ";*.doc;" is not found
      // in ";*.docx;".
      const std::string patterns = ";" + std::string(OPEN_FILETYPES[i].patterns) + ";";
      filters += patterns.find(";*" + std::string(kind.extension) + ";") != std::string::npos;
    }
    // Zero would mean that a kind has no filter of its own, two that it is offered twice.
    EXPECT_EQ(filters, 1) << kind.extension;
  }
  EXPECT_EQ(OPEN_FILETYPES.front().patterns, every);
  EXPECT_EQ(OPEN_FILETYPES.back().patterns, "*.*");
}

TEST_F(FileListPanelTest, AddFolderTakesSupportedFilesOfTheWholeTree) {
  // Of these ten files six are added and two are counted as unsupported. The other two,
  // photo_compressed.JPG and the one under _tmp_extract_42, are passed over without a word. Those
  // two name rules heed case, so the upper-case variants are taken, while extensions match in
  // either case.
  for (const char* name :
       {"a.pdf", "photo_compressed.JPG", "photo_COMPRESSED.jpg", "SCAN.PDF", ".png", "notes.txt",
        "sub/b.docx", "sub/deeper/c.xlsx", "_tmp_extract_42/x.pdf", "_TMP_EXTRACT_42/y.pdf"}) {
    make_file(std::string("top/") + name);
  }
  // A link to a folder is not followed; otherwise b.docx and c.xlsx would be listed a second time
  // under link_to_sub.
  std::filesystem::create_directory_symlink(fs_path(dir.file("top/sub")),
                                            fs_path(dir.file("top/link_to_sub")));
  const std::string top = dir.file("top");
  dialogs->folder_answers.push_back(top);
  QTest::mouseClick(button(ADD_FOLDER_BUTTON_NAME), Qt::LeftButton);

  EXPECT_EQ(dialogs->seen_folder_title, QStringLiteral("Select a folder to process"));
  // The folder's own files in natural order, then each subfolder with its whole subtree.
  const std::vector<std::string> expected = {top + "/a.pdf",      top + "/photo_COMPRESSED.jpg",
                                             top + "/SCAN.PDF",   top + "/_TMP_EXTRACT_42/y.pdf",
                                             top + "/sub/b.docx", top + "/sub/deeper/c.xlsx"};
  // Names are ordered without regard to case: by character codes SCAN.PDF would come before a.pdf.
  EXPECT_EQ(panel.files(), expected);
  // notes.txt and .png are passed over as unsupported; our own copy is not counted.
  EXPECT_EQ(log(),
            "[System] Scanned folder 'top' (including subfolders): added 6 file(s).\n"
            "[System] Skipped 2 unsupported file(s).\n");

  // Scanned again, written with a trailing separator: the same paths, nothing new.
  dialogs->folder_answers.push_back(top + "/");
  // The name in the log is what follows the last slash, here nothing. The paths must still be
  // joined with a single slash, or "top//a.pdf" would pass as a new file.
  QTest::mouseClick(button(ADD_FOLDER_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(panel.files().size(), 6u);
  EXPECT_EQ(log().substr(log().rfind("[System] Scanned")),
            "[System] Scanned folder '' (including subfolders): added 0 file(s).\n"
            "[System] Skipped 2 unsupported file(s).\n");

  // A folder that cannot be listed adds nothing and says why; a cancelled chooser logs nothing.
  dialogs->folder_answers.push_back(dir.file("no such folder"));
  QTest::mouseClick(button(ADD_FOLDER_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(log().substr(log().rfind("[System] Scanned")),
            "[System] Scanned folder 'no such folder' (including subfolders): added 0 file(s).\n"
            "[System] Cannot read folder '" +
                dir.file("no such folder") + "': No such file or directory\n");
  const std::string before = log();
  // No answer is queued any more, so the fake returns nullopt, which is a cancel.
  QTest::mouseClick(button(ADD_FOLDER_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(log(), before);
}

TEST_F(FileListPanelTest, RemoveSelectedTakesOutTheSelectedRowsAndRenumbers) {
  std::vector<std::string> paths;
  for (int i = 1; i <= 5; ++i) paths.push_back(make_file("f" + std::to_string(i) + ".pdf"));
  add(paths);
  const std::string logged = log();

  // Nothing selected: nothing happens, the statuses stay.
  panel.set_row_status(0, QStringLiteral("❌ Error"));
  QTest::mouseClick(button(REMOVE_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(panel.files().size(), 5u);
  EXPECT_EQ(cells()[0][kStatusColumn], "❌ Error");

  // Rows 1 and 3 are f2 and f4. Two separate rows also show that taking out the first does not
  // shift the second removal onto a wrong file.
  table()->topLevelItem(1)->setSelected(true);
  table()->topLevelItem(3)->setSelected(true);
  QTest::mouseClick(button(REMOVE_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(panel.files(), (std::vector<std::string>{paths[0], paths[2], paths[4]}));
  const std::vector<std::vector<std::string>> expected = {
      {"1", "f1.pdf", "PDF", "0.1 KB", "", "", "Pending"},
      {"2", "f3.pdf", "PDF", "0.1 KB", "", "", "Pending"},
      {"3", "f5.pdf", "PDF", "0.1 KB", "", "", "Pending"},
  };
  EXPECT_EQ(cells(), expected);
  EXPECT_TRUE(table()->selectedItems().isEmpty());

  // The Delete key in the table does the same.
  table()->topLevelItem(2)->setSelected(true);
  // Row 2, f5, is already selected; the Control click adds row 0, f1, to the selection and gives
  // the table the focus. Delete then leaves only f3, which is paths[2].
  QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    table()->visualItemRect(table()->topLevelItem(0)).center());
  ASSERT_TRUE(table()->hasFocus());
  QTest::keyClick(table(), Qt::Key_Delete);
  EXPECT_EQ(panel.files(), (std::vector<std::string>{paths[2]}));
  // Removing rows writes nothing to the log, by the button or by the key.
  EXPECT_EQ(log(), logged);
}

TEST_F(FileListPanelTest, ClearAllEmptiesTheListOnceAndLogs) {
  add({make_file("a.pdf"), make_file("b.pdf")});
  QTest::mouseClick(button(CLEAR_BUTTON_NAME), Qt::LeftButton);
  EXPECT_TRUE(panel.files().empty());
  EXPECT_EQ(table()->topLevelItemCount(), 0);
  // With the list already empty the second click must not log again.
  QTest::mouseClick(button(CLEAR_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(log(),
            "[System] Added 2 new file(s). Total: 2 file(s).\n"
            "[System] Cleared the entire file list.\n");
}

TEST_F(FileListPanelTest, CountLabelAndRunButtonFollowTheList) {
  EXPECT_EQ(named<QLabel>(FILE_COUNT_NAME)->text(), QStringLiteral("0 files"));
  EXPECT_EQ(button(RUN_BUTTON_NAME)->text(), QStringLiteral("▶   START COMPRESSING"));
  EXPECT_FALSE(button(RUN_BUTTON_NAME)->isEnabled());
  EXPECT_EQ(table()->topLevelItemCount(), 0);

  struct Case {
    std::size_t count;
    const char* label;
    const char* caption;
    bool enabled;
  };
  const Case cases[] = {{1, "1 file", "▶   START COMPRESSING 1 FILE", true},
                        {2, "2 files", "▶   START COMPRESSING 2 FILES", true},
                        {0, "0 files", "▶   START COMPRESSING", false}};
  for (const Case& c : cases) {
    // Adding appends, so the list is emptied to make each count start from zero.
    panel.clear_files();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.count; ++i) paths.push_back(make_file(std::to_string(i)));
    // For a count of 0 this is a cancelled dialog, so the texts checked are those that clear_files
    // left behind.
    add(paths);
    EXPECT_EQ(named<QLabel>(FILE_COUNT_NAME)->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(button(RUN_BUTTON_NAME)->text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(button(RUN_BUTTON_NAME)->isEnabled(), c.enabled);
  }
  // Filling and emptying the list has changed the button's state several times without starting a
  // run.
  EXPECT_EQ(runs, 0);
  QTest::mouseClick(button(RUN_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(runs, 0);  // disabled with the list empty
  add({make_file("a.pdf")});
  QTest::mouseClick(button(RUN_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace trelvo::testing
