// What the file list tests read and do: the table's cells, small files to list, and Add Files.
#ifndef TRELVO_TESTS_WORKSPACE_FILE_TABLE_CELLS_H_
#define TRELVO_TESTS_WORKSPACE_FILE_TABLE_CELLS_H_

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/fake_dialogs.h"

namespace trelvo::testing {

// Every cell of `table`, row by row.
inline std::vector<std::vector<std::string>> table_cells(const QTreeWidget& table) {
  std::vector<std::vector<std::string>> out;
  for (int r = 0; r < table.topLevelItemCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < table.columnCount(); ++c) {
      row.push_back(table.topLevelItem(r)->text(c).toStdString());
    }
    out.push_back(row);
  }
  return out;
}

// A file of `bytes` bytes at `name` inside `dir`, its folders made; returns its path.
inline std::string make_listed_file(const TempDir& dir, const std::string& name,
                                    std::size_t bytes = 100) {
  const std::string path = dir.file(name);
  std::filesystem::create_directories(fs_path(path).parent_path());
  write_bytes(path, std::string(bytes, 'x'));
  return path;
}

// Clicks `add_files` with `paths` as the answer its dialog will get.
inline void add_through_dialog(FakeDialogs& dialogs, QPushButton* add_files,
                               std::vector<std::string> paths) {
  dialogs.file_answers.push_back(std::move(paths));
  QTest::mouseClick(add_files, Qt::LeftButton);
}

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_WORKSPACE_FILE_TABLE_CELLS_H_
