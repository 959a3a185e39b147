// Runs the real window over the pictures of the folder argv[1], closes the window as soon as the
// engine has started on the first one, and ends the way the program does: the event loop
// returns, the window goes, and the batch still running with it.
// Exits with 0 when the window was closed during the batch, with 3 when it had already finished.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <clocale>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "engine/compress.h"
#include "tests/workspace/fake_dialogs.h"
#include "workspace/batch_view.h"
#include "workspace/in_process_batch.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QApplication qt(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  trelvo::enable_heif_support();

  // An engine that reports every millisecond, so that the batch keeps handing lines to the
  // window while the window goes.
  std::atomic<bool> engine_started{false};
  const auto engine = [&engine_started](const std::string& path, int quality, int max_size,
                                        const trelvo::LogCallback& log) {
    engine_started = true;
    for (int i = 0; i < 300; ++i) {
      log("   step " + std::to_string(i));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return trelvo::compress_single_file(path, quality, max_size, log);
  };
  bool closed_during_batch = false;
  {
    QMainWindow root;
    trelvo::TrelvoApp app(&root, trelvo::in_process_batches(engine));
    trelvo::testing::FakeDialogs* dialogs = trelvo::testing::use_fake_dialogs(app);
    dialogs->folder_answers.push_back(argv[1]);
    app.file_list->add_folder();

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &root, [&] {
      if (engine_started) root.close();
    });
    watch.start(1);

    root.show();
    app.batch->start_batch_thread();
    QApplication::exec();
    closed_during_batch = app.batch->batch_running();
  }
  return closed_during_batch ? 0 : 3;
}
