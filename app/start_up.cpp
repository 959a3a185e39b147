/*
 * Builds the toolkit's application object, then either passes the command-line paths to a window
 * already open or opens one here and runs the event loop. Both run_main_app and
 * report_start_up_failure build that object first, because arguments and widgets need it. Only one
 * may exist at a time, so a failure is reported after the other is gone.
 */
#include "app/start_up.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"
#include "app/single_instance.h"
#include "workspace/file_list_panel.h"

namespace trelvo {
namespace {

class ToolkitApplication {
 public:
  // QApplication keeps a reference to `argc`, so main's variable must outlive this object.
  ToolkitApplication(int& argc, char** argv) : app_(argc, argv) {
    // The toolkit adopts the user's locale; numbers in log lines and sizes stay in the C form.
    std::setlocale(LC_NUMERIC, "C");
  }

 private:
  QApplication app_;
};

}  // namespace

void run_main_app(int& argc, char** argv) {
  ToolkitApplication toolkit(argc, argv);
  const std::vector<std::string> paths = command_line_paths();
  const InstanceName name = instance_name();
  const HandOver hand_over = hand_over_paths(name.name, paths);
  if (hand_over.outcome == HandOver::Outcome::kHanded) {
    std::printf("trelvo: %s\n", hand_over.said.toUtf8().constData());
    return;
  }
  if (hand_over.outcome == HandOver::Outcome::kRefused) {
    QMessageBox::warning(nullptr, QStringLiteral("Trelvo"), hand_over.said);
    return;
  }
  // Locals are destroyed in reverse order, so the window goes before `toolkit` and no widget
  // outlives the application.
  QMainWindow root;
  TrelvoApp app(&root);
  // Declared after the window it hands paths to, so that it stops listening first.
  InstanceServer instances(
      [&app](const std::vector<std::string>& handed) { return app.take_handed_paths(handed); });
  instances.listen(name.name);
  if (!name.refused.isEmpty()) app.log("[System] " + name.refused.toStdString());
  root.show();
  if (!paths.empty()) app.file_list().add_paths(paths);
  QApplication::exec();
}

std::vector<std::string> command_line_paths() {
  QStringList arguments = QCoreApplication::arguments();
  std::vector<std::string> paths;
  bool after_end_of_options = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    // Only the first "--" is dropped: "-- a -- b" gives the paths a, -- and b.
    if (arguments[i] == QStringLiteral("--") && !after_end_of_options) {
      after_end_of_options = true;
      continue;
    }
    // Resolved here, since the window that receives them may run in another current folder.
    paths.push_back(
        QDir::toNativeSeparators(QFileInfo(arguments[i]).absoluteFilePath()).toStdString());
  }
  return paths;
}

int report_start_up_failure(int& argc, char** argv, const std::string& reason) {
  ToolkitApplication toolkit(argc, argv);
  QMessageBox::critical(nullptr, QStringLiteral("Trelvo"),
                        QStringLiteral("Trelvo cannot start:\n") + QString::fromStdString(reason));
  return EXIT_FAILURE;
}

}  // namespace trelvo
