// Runs the real window over the files of the folder argv[1] with the worker program argv[2],
// closes the window a moment after the first file has started, and ends the way the program
// does: the event loop returns, then the window goes, and the batch still running with it.
// Exits with 0 when the window was closed during the batch after asking once, with 3 when the
// batch had already finished, with 4 when the close did not ask.
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <clocale>
#include <string>

#include "app/main_window.h"
#include "tests/app/named_widgets.h"
#include "tests/app/user_settings.h"
#include "tests/workspace/fake_dialogs.h"
#include "trelvo/engine/runtime.h"
#include "workspace/batch_view.h"
#include "workspace/file_list_panel.h"
#include "workspace/file_table.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const trelvo::testing::PrivateUserSettings settings;
  QApplication qt(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  trelvo::enable_heif_support();

  bool closed_during_batch = false;
  bool asked_once = false;
  {
    trelvo::BatchOptions options;
    options.worker_program = argv[2];
    QMainWindow root;
    trelvo::TrelvoApp app(&root, options);
    trelvo::testing::FakeDialogs* dialogs = trelvo::testing::use_fake_dialogs(app);
    dialogs->folder_answers.push_back(argv[1]);
    // "Stop and quit?": stop.
    dialogs->ask_answers.push_back(true);
    app.file_list().add_folder();

    // Long enough for the workers to be writing their temporary files.
    constexpr int CLOSE_AFTER_MS = 400;
    QElapsedTimer since_start;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &root, [&] {
      const bool started = trelvo::testing::named<QTreeWidget>(root, trelvo::TABLE_NAME)
                               ->topLevelItem(0)
                               ->text(trelvo::kStatusColumn) != QStringLiteral("Pending");
      if (started && !since_start.isValid()) since_start.start();
      if (since_start.isValid() && since_start.elapsed() >= CLOSE_AFTER_MS) root.close();
    });
    watch.start(1);

    root.show();
    app.batch().start_batch_thread();
    QApplication::exec();
    closed_during_batch = app.batch().batch_running();
    asked_once = dialogs->questions.size() == 1;
  }
  if (!asked_once) return 4;
  return closed_during_batch ? 0 : 3;
}
