// Times Add Folder through the real window on a tree of FILES small files (10,000 by default,
// one in eight of a kind the scan passes over): the walk, the list update and the table rebuild,
// then the same again when every file is already listed, then a rebuild alone. Each figure
// includes the paint that follows. The tree is made first and not timed.
// Usage: ui_add_folder [FILES]
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/main_window.h"
#include "bench/ui_bench_support.h"
#include "tests/app/user_settings.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"

namespace {

constexpr const char* KINDS[] = {".jpg",  ".png",  ".pdf",  ".docx",
                                 ".xlsx", ".pptx", ".heic", ".txt"};

std::filesystem::path make_tree(int files) {
  const std::filesystem::path top =
      std::filesystem::temp_directory_path() / ("trelvo_ui_add_folder_" + std::to_string(files));
  std::filesystem::remove_all(top);
  constexpr int PER_FOLDER = 100;
  for (int i = 0; i < files; ++i) {
    const std::filesystem::path folder =
        top / ("batch" + std::to_string(i / PER_FOLDER)) / (i % 2 == 0 ? "" : "scans");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("file" + std::to_string(i) + KINDS[i % 8])) << "0123456789";
  }
  return top;
}

double timed_ms(const std::function<void()>& step) {
  QElapsedTimer timer;
  timer.start();
  step();
  QApplication::processEvents();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  // The benches run with the settings a first start has, whatever the user chose.
  const trelvo::testing::PrivateUserSettings settings;
  QApplication qt(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  const std::filesystem::path top = make_tree(files);

  QMainWindow root;
  trelvo::TrelvoApp app(&root);
  auto dialogs = std::make_unique<trelvo::bench::AnsweringDialogs>();
  dialogs->folder = top.string();
  trelvo::bench::AnsweringDialogs* answers = dialogs.get();
  app.use_dialogs(std::move(dialogs));
  root.show();
  QApplication::processEvents();

  const double first = timed_ms([&] { app.file_list().add_folder(); });
  const std::size_t listed = app.file_list().files().size();
  const double again = timed_ms([&] { app.file_list().add_folder(); });
  answers->files = {app.file_list().files().front()};
  const double rebuild = timed_ms([&] { app.file_list().add_files(); });
  std::printf(
      "%d files on disk, %zu listed: Add Folder %.0f ms, again with all listed %.0f ms, "
      "Add Files of one listed file (a table rebuild) %.0f ms\n",
      files, listed, first, again, rebuild);
  std::filesystem::remove_all(top);
  return listed == static_cast<std::size_t>(files - files / 8) ? 0 : 1;
}
