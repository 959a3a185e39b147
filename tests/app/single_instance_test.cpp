// One window per user: later starts of the real program hand their paths to the open window.
#include "app/single_instance.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/app/window_fixture.h"
#include "tests/support/fixtures.h"
#include "workspace/batch_view.h"
#include "workspace/file_drop.h"
#include "workspace/file_list_panel.h"

namespace trelvo::testing {
namespace {

class SingleInstanceTest : public WindowTest {
 protected:
  void SetUp() override {
    // The socket lives in the user's runtime folder; here one of the test's own.
    saved_runtime_ = qgetenv("XDG_RUNTIME_DIR");
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    WindowTest::SetUp();
    name = instance_name();
    ASSERT_FALSE(name.isEmpty());
    listen();
  }
  void TearDown() override {
    server.reset();
    WindowTest::TearDown();
    qputenv("XDG_RUNTIME_DIR", saved_runtime_);
  }

  void listen() {
    server = std::make_unique<InstanceServer>(
        [this](const std::vector<std::string>& paths) { return app->take_handed_paths(paths); });
    ASSERT_TRUE(server->listen(name));
  }

  // hand_over_paths from another thread, while this one serves the window.
  std::optional<std::string> hand_over(const std::vector<std::string>& paths) {
    std::future<std::optional<std::string>> handed =
        std::async(std::launch::async, [this, paths] { return hand_over_paths(name, paths); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        20000));
    return handed.get();
  }

  std::string log() const { return log_lines(); }

  TempDir runtime;
  TempDir dir;
  QString name;
  std::unique_ptr<InstanceServer> server;

 private:
  QByteArray saved_runtime_;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsPathsToTheOpenWindowAndEnds) {
  write_bytes(dir.file("a.jpg"), "a");
  write_bytes(dir.file("line\nbreak.jpg"), "b");
  write_bytes(dir.file("back\\slash.jpg"), "c");
  std::filesystem::create_directories(fs_path(dir.file("sub")));
  write_bytes(dir.file("sub/d.png"), "d");

  QProcess second;
  second.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  second.start(
      QStringLiteral(TRELVO_WINDOW_PROGRAM),
      {QStringLiteral("a.jpg"), QStringLiteral("line\nbreak.jpg"),
       QStringLiteral("back\\slash.jpg"), QStringLiteral("sub"), QStringLiteral("gone.pdf")});
  ASSERT_TRUE(second.waitForStarted());
  const bool ended = QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000);
  if (!ended) {
    // It opened a window of its own instead.
    second.kill();
    second.waitForFinished();
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

  // Added on the window's next turn, after it answered.
  EXPECT_TRUE(QTest::qWaitFor([this] { return app->file_list().files().size() == 4; }));
  EXPECT_EQ(app->file_list().files(),
            (std::vector<std::string>{dir.file("a.jpg"), dir.file("line\nbreak.jpg"),
                                      dir.file("back\\slash.jpg"), dir.file("sub/d.png")}));
  EXPECT_NE(log().find("[System] Not added: '" + dir.file("gone.pdf") + "' does not exist."),
            std::string::npos)
      << log();
}

TEST_F(SingleInstanceTest, TheSecondStartSaysOnItsTerminalWhatBecameOfItsPaths) {
  write_bytes(dir.file("a.jpg"), "a");
  const auto second_start = [this](const QStringList& arguments) {
    QProcess second;
    second.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    second.start(QStringLiteral(TRELVO_WINDOW_PROGRAM), arguments);
    EXPECT_TRUE(second.waitForStarted());
    const bool ended =
        QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000);
    if (!ended) {
      second.kill();
      second.waitForFinished();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(second.exitCode(), 0);
    return second.readAllStandardOutput().toStdString();
  };
  EXPECT_EQ(second_start({QStringLiteral("a.jpg")}),
            "trelvo: Gave 1 path(s) to the Trelvo window already open; its log says what was "
            "added.\n");
  EXPECT_EQ(second_start({}), "trelvo: Brought the Trelvo window already open to the front.\n");

  // A file the fault-injecting worker never finishes: the batch runs until the window ends it.
  const std::string endless = dir.file("trelvo-test-hang.jpg");
  write_bytes(endless, "a");
  app->file_list().add_paths({endless});
  BatchOptions options;
  options.worker_program = TRELVO_FAULT_WORKER_PROGRAM;
  app->batch().use_options(options);
  app->batch().start_batch_thread();
  ASSERT_TRUE(app->batch().batch_running());
  EXPECT_EQ(second_start({QStringLiteral("later.jpg")}),
            "trelvo: The Trelvo window already open is running a batch: 1 path(s) queued; " +
                std::string(DURING_BATCH_HINT) + "\n");
  EXPECT_EQ(app->batch().queued_paths(), std::vector<std::string>{dir.file("later.jpg")});
}

TEST_F(SingleInstanceTest, ANameNoWindowAnswersAtIsTakenOver) {
  server.reset();
  // What a window that was killed leaves behind.
  write_bytes(name.toStdString(), "");
  EXPECT_FALSE(hand_over({dir.file("a.jpg")}).has_value());
  listen();
  write_bytes(dir.file("a.jpg"), "a");
  EXPECT_TRUE(hand_over({dir.file("a.jpg")}).has_value());
  EXPECT_TRUE(QTest::qWaitFor([this] { return !app->file_list().files().empty(); }));
  EXPECT_EQ(app->file_list().files(), std::vector<std::string>{dir.file("a.jpg")});
}

}  // namespace
}  // namespace trelvo::testing
