// The toolbar, the file table and the run button: the list actions with real files and folders.
#include <QApplication>
#include <QEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidgetItem>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/window_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/fake_dialogs.h"
#include "trelvo/engine/kinds.h"
#include "workspace/batch_view.h"
#include "workspace/file_kinds.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"

namespace trelvo::testing {
namespace {

class FileListTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dialogs = use_fake_dialogs(*app);
  }

  std::string make_file(const std::string& name, std::size_t bytes = 100) {
    const std::string path = dir.file(name);
    std::filesystem::create_directories(fs_path(path).parent_path());
    write_bytes(path, std::string(bytes, 'x'));
    return path;
  }

  void add(std::vector<std::string> paths) {
    dialogs->file_answers.push_back(std::move(paths));
    QTest::mouseClick(button(ADD_FILES_BUTTON_NAME), Qt::LeftButton);
  }

  // Every cell of the table, row by row.
  std::vector<std::vector<std::string>> cells() const {
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < table()->topLevelItemCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < table()->columnCount(); ++c) {
        row.push_back(table()->topLevelItem(r)->text(c).toStdString());
      }
      out.push_back(row);
    }
    return out;
  }

  std::string log() const { return log_lines(); }

  static std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  }

  TempDir dir;
  FakeDialogs* dialogs = nullptr;
};

TEST_F(FileListTest, PanelsStackFromToolbarToFooter) {
  QLabel* list_title = label(QStringLiteral("📋  Files to compress"));
  QLabel* settings_title =
      label(QStringLiteral("⚙️  Compression settings (applied to all files)"));
  QLabel* log_title = label(QStringLiteral("🖥️  Processing Log"));
  ASSERT_TRUE(list_title && settings_title && log_title);
  const QRect list_card = in_window(list_title->parentWidget());
  const QRect settings_card = in_window(settings_title->parentWidget());
  const QRect log_card = in_window(log_title->parentWidget());
  const QRect toolbar = in_window(button(ADD_FILES_BUTTON_NAME)->parentWidget());
  const QRect run = in_window(button(RUN_BUTTON_NAME));

  QLabel* name = label(QStringLiteral("Trelvo"));
  ASSERT_NE(name, nullptr);
  const int header_line = in_window(name->parentWidget()).bottom() + 1;
  EXPECT_EQ(toolbar.top(), header_line + 1 + 14);
  EXPECT_EQ(list_card.top(), toolbar.bottom() + 1 + 10);
  EXPECT_EQ(settings_card.top(), list_card.bottom() + 1 + 10);
  EXPECT_EQ(log_card.top(), settings_card.bottom() + 1 + 10);
  EXPECT_EQ(run.top(), log_card.bottom() + 1 + 10);
  for (const QRect& panel : {toolbar, list_card, settings_card, log_card, run}) {
    EXPECT_EQ(panel.left(), 20);
    EXPECT_EQ(panel.width(), root.width() - 40);
  }

  // Extra height goes to the list card and the log card, the list's more.
  root.resize(root.width(), root.height() + 120);
  QTest::qWait(0);
  const int list_grown = in_window(list_title->parentWidget()).height() - list_card.height();
  const int log_grown = in_window(log_title->parentWidget()).height() - log_card.height();
  EXPECT_EQ(list_grown + log_grown, 120);
  EXPECT_GT(log_grown, 0);
  EXPECT_GT(list_grown, log_grown);
  EXPECT_EQ(in_window(settings_title->parentWidget()).height(), settings_card.height());
  EXPECT_EQ(in_window(button(RUN_BUTTON_NAME)).height(), run.height());
}

TEST_F(FileListTest, ToolbarButtonsInOrderWithTheirGaps) {
  const std::vector<std::pair<QPushButton*, const char*>> buttons = {
      {button(ADD_FILES_BUTTON_NAME), "➕  Add Files"},
      {button(ADD_FOLDER_BUTTON_NAME), "📁  Add Folder"},
      {button(REMOVE_BUTTON_NAME), "➖  Remove Selected"},
      {button(CLEAR_BUTTON_NAME), "🗑️  Clear All"},
  };
  int left = 20;
  for (const auto& [button, caption] : buttons) {
    EXPECT_EQ(button->text(), QString::fromUtf8(caption));
    EXPECT_EQ(in_window(button).left(), left) << caption;
    EXPECT_EQ(button->font(), app->theme().font_bold);
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    EXPECT_TRUE(button->isEnabled());
    left = in_window(button).right() + 1 + 8;
  }
}

TEST_F(FileListTest, TableColumnsHeadingsAndScrolling) {
  QTreeWidget* tree = table();
  const QStringList headings = {"#", "File Name", "Type", "Original Size", "Status"};
  ASSERT_EQ(tree->columnCount(), headings.size());
  for (int c = 0; c < tree->columnCount(); ++c) {
    EXPECT_EQ(tree->headerItem()->text(c), headings[c]);
  }
  EXPECT_EQ(tree->header()->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_FALSE(tree->rootIsDecorated());
  EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(tree->font(), app->theme().font_base);
  EXPECT_EQ(tree->header()->font(), app->theme().font_bold);

  const int fixed[] = {36, -1, 90, 110, 160};
  const int name_width = tree->columnWidth(kNameColumn);
  for (int c = 0; c < 5; ++c) {
    if (fixed[c] > 0) {
      EXPECT_EQ(tree->columnWidth(c), fixed[c]) << c;
    }
  }
  root.resize(root.width() + 200, root.height());
  QTest::qWait(0);
  EXPECT_EQ(tree->columnWidth(kNameColumn), name_width + 200);
  for (int c = 0; c < 5; ++c) {
    if (fixed[c] > 0) {
      EXPECT_EQ(tree->columnWidth(c), fixed[c]) << c;
    }
  }

  // Four rows fit at the opening size; a fifth scrolls.
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(make_file("f" + std::to_string(i) + ".pdf"));
  add({paths.begin(), paths.begin() + 4});
  root.resize(root.width(), root.minimumHeight());
  // The table lays out its rows on its next turn of the event loop.
  QTest::qWait(10);
  EXPECT_EQ(tree->verticalScrollBar()->maximum(), 0);
  add({paths.back()});
  EXPECT_TRUE(QTest::qWaitFor([tree] { return tree->verticalScrollBar()->maximum() > 0; }));
  EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(0)).height(), 26);
}

TEST_F(FileListTest, HeadingUnderThePointerTurnsLightGreyAndAClickSortsNothing) {
  add({make_file("b.pdf"), make_file("a.pdf")});
  QHeaderView* headings = table()->header();
  const int type_left = headings->sectionViewportPosition(kTypeColumn);
  const QPoint clear_of_text(type_left + 4, 4);
  EXPECT_EQ(shown_at(headings->viewport(), clear_of_text), QColor("#f7f7f7"));
  QTest::mouseMove(headings->viewport(), clear_of_text);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shown_at(headings->viewport(), clear_of_text) == QColor("#ececec"); }));
  const QPoint other(headings->sectionViewportPosition(kSizeColumn) + 4, 4);
  EXPECT_EQ(shown_at(headings->viewport(), other), QColor("#f7f7f7"));

  QTest::mouseClick(headings->viewport(), Qt::LeftButton, {},
                    QPoint(headings->sectionViewportPosition(kNameColumn) + 10, 4));
  EXPECT_EQ(cells()[0][1], "b.pdf");
  EXPECT_TRUE(table()->selectedItems().isEmpty());
}

TEST_F(FileListTest, RowsShowNumberNameTypeSizeAndPending) {
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"photo.JPG", 500}, {"Report.PDF", 0},    {"deck.pptx", 2 * 1048576}, {"sheet.xlsx", 100},
      {"old.doc", 100},   {"letter.docx", 100}, {"notes.TXT", 100},         {"README", 100},
      {".png", 100},      {"scan.heic", 100},   {"x_compressed.png", 100},
  };
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : files) paths.push_back(make_file(name, bytes));
  paths.push_back(dir.file("gone.webp"));
  add(paths);

  const std::vector<std::vector<std::string>> expected = {
      {"1", "photo.JPG", "Image", "0.5 KB", "Pending"},
      {"2", "Report.PDF", "PDF", "0.0 KB", "Pending"},
      {"3", "deck.pptx", "PowerPoint", "2.00 MB", "Pending"},
      {"4", "sheet.xlsx", "Excel", "0.1 KB", "Pending"},
      {"5", "old.doc", "Word", "0.1 KB", "Pending"},
      {"6", "letter.docx", "Word", "0.1 KB", "Pending"},
      {"7", "notes.TXT", ".txt", "0.1 KB", "Pending"},
      {"8", "README", "", "0.1 KB", "Pending"},
      {"9", ".png", "", "0.1 KB", "Pending"},
      {"10", "scan.heic", "Image", "0.1 KB", "Pending"},
      {"11", "x_compressed.png", "Image", "0.1 KB", "Pending"},
      {"12", "gone.webp", "Image", "?", "Pending"},
  };
  EXPECT_EQ(cells(), expected);
  EXPECT_EQ(app->file_list().files(), paths);
  for (int r = 0; r < table()->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* row = table()->topLevelItem(r);
    // A number, not text: the "#" column shows the position counted from 1.
    const QVariant id = row->data(kIdxColumn, ROW_ID_ROLE);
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
  add({});
  EXPECT_EQ(cells()[0][3], "0.5 KB");
  add({paths[0]});
  EXPECT_EQ(cells()[0][3], "?");
}

TEST_F(FileListTest, AddFilesAppendsOnlyNewExactPathsAndAlwaysRebuilds) {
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
  app->file_list().set_row_status(0, QStringLiteral("✅ Reduced 10.0%"));
  add({});
  EXPECT_EQ(cells()[0][4], "✅ Reduced 10.0%");
  EXPECT_EQ(log(), "[System] Added 2 new file(s). Total: 2 file(s).\n");

  // Paths already listed are skipped, also within one answer; the rows are rebuilt regardless.
  const std::string b_other_spelling = dir.file("./b.png");
  add({b, a, b_other_spelling, b_other_spelling});
  EXPECT_EQ(app->file_list().files(), (std::vector<std::string>{a, b, b_other_spelling}));
  EXPECT_EQ(cells()[0][4], "Pending");
  EXPECT_EQ(log(),
            "[System] Added 2 new file(s). Total: 2 file(s).\n"
            "[System] Added 1 new file(s). Total: 3 file(s).\n");
  add({a});
  EXPECT_EQ(log().substr(log().rfind("[System]")),
            "[System] Added 0 new file(s). Total: 3 file(s).\n");
}

// The dialog's filters are texts of their own, so they are checked against the kinds table: the
// first offers every kind in the table's order, and each kind has one filter of its own besides.
TEST(OpenDialogFilters, CoverTheKindsTable) {
  std::string every;
  for (const FileKind& kind : FILE_KINDS) {
    every += (every.empty() ? "*" : ";*") + std::string(kind.extension);
    int filters = 0;
    for (std::size_t i = 1; i + 1 < OPEN_FILETYPES.size(); ++i) {
      const std::string patterns = ";" + std::string(OPEN_FILETYPES[i].patterns) + ";";
      filters += patterns.find(";*" + std::string(kind.extension) + ";") != std::string::npos;
    }
    EXPECT_EQ(filters, 1) << kind.extension;
  }
  EXPECT_EQ(OPEN_FILETYPES.front().patterns, every);
  EXPECT_EQ(OPEN_FILETYPES.back().patterns, "*.*");
}

TEST_F(FileListTest, AddFolderTakesSupportedFilesOfTheWholeTree) {
  for (const char* name :
       {"a.pdf", "photo_compressed.JPG", "photo_COMPRESSED.jpg", "SCAN.PDF", ".png", "notes.txt",
        "sub/b.docx", "sub/deeper/c.xlsx", "_tmp_extract_42/x.pdf", "_TMP_EXTRACT_42/y.pdf"}) {
    make_file(std::string("top/") + name);
  }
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
  EXPECT_EQ(app->file_list().files(), expected);
  // notes.txt and .png are passed over as unsupported; our own copy is not counted.
  EXPECT_EQ(log(),
            "[System] Scanned folder 'top' (including subfolders): added 6 file(s).\n"
            "[System] Skipped 2 unsupported file(s).\n");

  // Scanned again, written with a trailing separator: the same paths, nothing new.
  dialogs->folder_answers.push_back(top + "/");
  QTest::mouseClick(button(ADD_FOLDER_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(app->file_list().files().size(), 6u);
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
  QTest::mouseClick(button(ADD_FOLDER_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(log(), before);
}

TEST_F(FileListTest, RemoveSelectedTakesOutTheSelectedRowsAndRenumbers) {
  std::vector<std::string> paths;
  for (int i = 1; i <= 5; ++i) paths.push_back(make_file("f" + std::to_string(i) + ".pdf"));
  add(paths);
  const std::string logged = log();

  // Nothing selected: nothing happens, the statuses stay.
  app->file_list().set_row_status(0, QStringLiteral("❌ Error"));
  QTest::mouseClick(button(REMOVE_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(app->file_list().files().size(), 5u);
  EXPECT_EQ(cells()[0][4], "❌ Error");

  table()->topLevelItem(1)->setSelected(true);
  table()->topLevelItem(3)->setSelected(true);
  QTest::mouseClick(button(REMOVE_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(app->file_list().files(), (std::vector<std::string>{paths[0], paths[2], paths[4]}));
  const std::vector<std::vector<std::string>> expected = {
      {"1", "f1.pdf", "PDF", "0.1 KB", "Pending"},
      {"2", "f3.pdf", "PDF", "0.1 KB", "Pending"},
      {"3", "f5.pdf", "PDF", "0.1 KB", "Pending"},
  };
  EXPECT_EQ(cells(), expected);
  EXPECT_TRUE(table()->selectedItems().isEmpty());

  // The Delete key in the table does the same.
  table()->topLevelItem(2)->setSelected(true);
  QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    table()->visualItemRect(table()->topLevelItem(0)).center());
  ASSERT_TRUE(table()->hasFocus());
  QTest::keyClick(table(), Qt::Key_Delete);
  EXPECT_EQ(app->file_list().files(), (std::vector<std::string>{paths[2]}));
  EXPECT_EQ(log(), logged);
}

TEST_F(FileListTest, ClearAllEmptiesTheListOnceAndLogs) {
  add({make_file("a.pdf"), make_file("b.pdf")});
  QTest::mouseClick(button(CLEAR_BUTTON_NAME), Qt::LeftButton);
  EXPECT_TRUE(app->file_list().files().empty());
  EXPECT_EQ(table()->topLevelItemCount(), 0);
  QTest::mouseClick(button(CLEAR_BUTTON_NAME), Qt::LeftButton);
  EXPECT_EQ(log(),
            "[System] Added 2 new file(s). Total: 2 file(s).\n"
            "[System] Cleared the entire file list.\n");
}

TEST_F(FileListTest, CountLabelAndRunButtonFollowTheList) {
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
    app->file_list().clear_files();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.count; ++i) paths.push_back(make_file(std::to_string(i)));
    add(paths);
    EXPECT_EQ(named<QLabel>(FILE_COUNT_NAME)->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(button(RUN_BUTTON_NAME)->text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(button(RUN_BUTTON_NAME)->isEnabled(), c.enabled);
  }
  QLabel* title = label(QStringLiteral("📋  Files to compress"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(named<QLabel>(FILE_COUNT_NAME)->font(), app->theme().font_small);
  EXPECT_EQ(foreground_of(named<QLabel>(FILE_COUNT_NAME)), QColor(app->theme().text_muted));
  EXPECT_EQ(in_window(named<QLabel>(FILE_COUNT_NAME)).right(),
            in_window(title->parentWidget()).right() - 15);
}

TEST_F(FileListTest, AnEmptyListSaysHowFilesGetIn) {
  const auto* hint = named<QLabel>(EMPTY_HINT_NAME);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(),
            QStringLiteral("Drop files or folders here, or use Add Files / Add Folder"));
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(foreground_of(const_cast<QLabel*>(hint)), QColor(app->theme().text_muted));
  // Centred in the table's empty space, and wholly inside it.
  const QRect space = in_window(table()->viewport());
  const QRect shown = in_window(hint);
  EXPECT_TRUE(space.contains(shown)) << shown.x() << "," << shown.y();
  EXPECT_LE(std::abs(shown.center().x() - space.center().x()), 1);
  EXPECT_LE(std::abs(shown.center().y() - space.center().y()), 1);

  add({make_file("a.pdf")});
  EXPECT_FALSE(hint->isVisible());
  QTest::mouseClick(button(CLEAR_BUTTON_NAME), Qt::LeftButton);
  EXPECT_TRUE(hint->isVisible());
  add({make_file("b.pdf")});
  table()->topLevelItem(0)->setSelected(true);
  QTest::mouseClick(button(REMOVE_BUTTON_NAME), Qt::LeftButton);
  EXPECT_TRUE(hint->isVisible());
}

TEST_F(FileListTest, TheScrollBarThumbStandsOutFromItsTrack) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) paths.push_back(make_file("f" + std::to_string(i) + ".pdf"));
  add(paths);
  QScrollBar* bar = table()->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0; }));
  bar->setValue(0);
  QTest::qWait(0);
  const QImage shown = bar->grab().toImage();
  const int x = bar->width() / 2;
  const QColor thumb = shown.pixelColor(x, 12);
  const QColor track = shown.pixelColor(x, bar->height() - 8);
  EXPECT_GE(contrast_ratio(thumb, track), 3.0)
      << thumb.name().toStdString() << " on " << track.name().toStdString();
}

TEST_F(FileListTest, RunButtonLookAndHover) {
  QPushButton* run = button(RUN_BUTTON_NAME);
  EXPECT_EQ(run->font().family(), QStringLiteral("Segoe UI"));
  EXPECT_EQ(run->font().pointSize(), 12);
  EXPECT_TRUE(run->font().bold());
  EXPECT_EQ(run->focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(run->cursor().shape(), Qt::PointingHandCursor);
  const QPoint inside(4, run->height() / 2);
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QEvent leave(QEvent::Leave);

  // Disabled: its colour stays whatever the pointer does.
  EXPECT_EQ(shown_at(run, inside), QColor(app->theme().success_color));
  QApplication::sendEvent(run, &enter);
  EXPECT_EQ(shown_at(run, inside), QColor(app->theme().success_color));
  QApplication::sendEvent(run, &leave);

  add({make_file("a.pdf")});
  ASSERT_TRUE(run->isEnabled());
  QApplication::sendEvent(run, &enter);
  EXPECT_EQ(shown_at(run, inside), QColor("#0e6b0e"));
  QApplication::sendEvent(run, &leave);
  EXPECT_EQ(shown_at(run, inside), QColor(app->theme().success_color));
  run->ensurePolished();
  EXPECT_EQ(run->palette().color(QPalette::Active, QPalette::ButtonText), QColor("white"));
  run->setEnabled(false);
  run->ensurePolished();
  EXPECT_EQ(run->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor("#e3f5e3"));
}

}  // namespace
}  // namespace trelvo::testing
