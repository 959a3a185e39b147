// One window per user: later starts of the real program hand their paths to the open window.
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "tests/app/window_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"
#include "workspace/batch_view.h"
#include "workspace/file_drop.h"
#include "workspace/file_list_panel.h"

namespace trelvo::testing {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public WindowTest {
 protected:
  void SetUp() override {
    // The socket lives in the user's runtime folder; here one of the test's own.
    saved_runtime_ = qgetenv("XDG_RUNTIME_DIR");
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    WindowTest::SetUp();
    name = instance_name().name;
    ASSERT_FALSE(name.isEmpty());
    listen();
  }
  void TearDown() override {
    server.reset();
    WindowTest::TearDown();
    qputenv("XDG_RUNTIME_DIR", saved_runtime_);
  }

  void listen(InstanceServer::Limits limits = {}) {
    server = std::make_unique<InstanceServer>(
        [this](const std::vector<std::string>& paths) { return app->take_handed_paths(paths); },
        limits);
    ASSERT_TRUE(server->listen(name));
  }

  // hand_over_paths from another thread, while this one serves the window.
  HandOver hand_over_with(const std::vector<std::string>& paths) {
    std::future<HandOver> handed =
        std::async(std::launch::async, [this, paths] { return hand_over_paths(name, paths); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        20000));
    return handed.get();
  }
  bool hand_over(const std::vector<std::string>& paths) {
    return hand_over_with(paths).outcome == HandOver::Outcome::kHanded;
  }

  // A connection of a client that is not ours, opened without the window's event loop.
  int raw_client() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // What the window has sent on `fd` until it hung up, or nothing if it has not within `ms`.
  static std::optional<std::string> answer_until_hung_up(int fd, int ms) {
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      QTest::qWait(10);
      char buffer[256];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) return answer;
      if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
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
  EXPECT_FALSE(hand_over({dir.file("a.jpg")}));
  listen();
  write_bytes(dir.file("a.jpg"), "a");
  EXPECT_TRUE(hand_over({dir.file("a.jpg")}));
  EXPECT_TRUE(QTest::qWaitFor([this] { return !app->file_list().files().empty(); }));
  EXPECT_EQ(app->file_list().files(), std::vector<std::string>{dir.file("a.jpg")});
}

// A program that connects and never finishes, or many of them, holds no more than a few of the
// window's descriptors and each only for a while; the hand-overs of later starts still arrive.
TEST_F(SingleInstanceTest, ConnectionsAreFewAtATimeAndEachEndsAfterItsTime) {
  server.reset();
  listen({.connections = 2, .message_bytes = HAND_OVER_MESSAGE_LIMIT, .connection_ms = 400});
  std::vector<int> clients;
  for (int i = 0; i < 12; ++i) clients.push_back(raw_client());
  ::send(clients[0], "trelvo-paths 1\n", 15, MSG_NOSIGNAL);  // a start, never finished
  int refused = 0;
  int ended_later = 0;
  for (const int fd : clients) {
    const std::optional<std::string> answer = answer_until_hung_up(fd, 3000);
    ASSERT_TRUE(answer.has_value()) << "a connection the window never ended";
    if (*answer == "refused: busy with other hand-overs\n") ++refused;
    if (answer->empty()) ++ended_later;
    ::close(fd);
  }
  EXPECT_EQ(refused, 10);
  EXPECT_EQ(ended_later, 2);

  write_bytes(dir.file("a.jpg"), "a");
  EXPECT_TRUE(hand_over({dir.file("a.jpg")}));
  // The window adds what it was handed in its own time, after the start has its answer.
  EXPECT_TRUE(QTest::qWaitFor([this] { return !app->file_list().files().empty(); }));
  EXPECT_EQ(app->file_list().files(), std::vector<std::string>{dir.file("a.jpg")});
}

// A message over the limit is refused in words, by the window from any client and by a later
// start before it sends it; nothing of it is added.
TEST_F(SingleInstanceTest, AMessageOverTheLimitIsRefusedInWords) {
  const int fd = raw_client();
  const std::string flood =
      "trelvo-paths 1\n" + std::string(static_cast<std::size_t>(HAND_OVER_MESSAGE_LIMIT), 'x');
  std::future<void> sent = std::async(std::launch::async, [&] {
    for (std::size_t at = 0; at < flood.size();) {
      const ssize_t n = ::send(fd, flood.data() + at, flood.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });
  EXPECT_EQ(answer_until_hung_up(fd, 10000),
            std::optional<std::string>("refused: the message is over 1048576 bytes\n"));
  sent.wait();
  ::close(fd);

  const std::vector<std::string> many(6000, dir.file(std::string(200, 'p') + ".jpg"));
  const HandOver handed = hand_over_with(many);
  EXPECT_EQ(handed.outcome, HandOver::Outcome::kRefused);
  EXPECT_EQ(handed.said.toStdString(),
            "6000 paths are too many to hand to the open window at once: their names take " +
                std::to_string(15 + 6000 * (many[0].size() + 1) + 1) +
                " bytes, at most 1048576 go in one hand-over.");
  EXPECT_TRUE(app->file_list().files().empty());
}

// Without a runtime folder the socket goes into a private folder of our own in the temporary
// folder; one that is not ours alone, or a link, is refused in words and never used.
class InstanceFolderTest : public ::testing::Test {
 protected:
  InstanceFolderTest() : saved_runtime_("XDG_RUNTIME_DIR"), saved_temporary_("TMPDIR") {
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temporary.path().string()));
    ours = temporary.file("trelvo-" + std::to_string(::geteuid()));
  }

  // Puts a variable back as it was, set or not, when the test ends.
  class SavedVariable {
   public:
    explicit SavedVariable(const char* name)
        : name_(name), set_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {}
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;
    ~SavedVariable() {
      if (set_) {
        qputenv(name_, value_);
      } else {
        qunsetenv(name_);
      }
    }

   private:
    const char* name_;
    bool set_;
    QByteArray value_;
  };

  SavedVariable saved_runtime_;
  SavedVariable saved_temporary_;
  TempDir temporary;
  std::string ours;
};

TEST_F(InstanceFolderTest, WithoutARuntimeFolderOneOfOurOwnIsMadePrivate) {
  const InstanceName made = instance_name();
  EXPECT_EQ(made.name.toStdString(), ours + "/trelvo-instance");
  EXPECT_TRUE(made.refused.isEmpty()) << made.refused.toStdString();
  struct stat status {};
  ASSERT_EQ(::lstat(ours.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // Found again by a later start.
  EXPECT_EQ(instance_name().name, made.name);
}

TEST_F(InstanceFolderTest, AFolderNotOursAloneIsRefused) {
  const std::string elsewhere = temporary.file("elsewhere");
  const std::string open = temporary.file("open");
  fs::create_directory(fs_path(elsewhere));
  fs::permissions(fs_path(elsewhere), fs::perms::owner_all);
  fs::create_directory(fs_path(open));
  ::chmod(open.c_str(), 0755);
  const struct Case {
    const char* what;
    std::function<void()> make;
    bool runtime;  // XDG_RUNTIME_DIR names it, rather than our fallback
    std::string refused;
  } cases[] = {
      {"a folder open to others",
       [&] {
         fs::create_directory(fs_path(ours));
         ::chmod(ours.c_str(), 0777);
       },
       false, "'" + ours + "' is open to other users (mode 777)."},
      {"a link to a private folder", [&] { fs::create_directory_symlink(elsewhere, ours); }, false,
       "'" + ours + "' is a link or a file, not a folder."},
      {"a runtime folder open to others", [] {}, true,
       "'" + open + "' is open to other users (mode 755)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(fs_path(ours));
    c.make();
    if (c.runtime) qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(open));
    const InstanceName refused = instance_name();
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(refused.name.isEmpty());
    EXPECT_EQ(refused.refused.toStdString(),
              "Later starts open windows of their own: " + c.refused);
  }
}

TEST_F(InstanceFolderTest, AFolderMadeFirstByAnotherUserIsRefused) {
  TRELVO_NEEDS(::geteuid() == 0, "root, to make a folder of another user's");
  fs::create_directory(fs_path(ours));
  ::chmod(ours.c_str(), 0700);
  ASSERT_EQ(::chown(ours.c_str(), 65534, 65534), 0);
  const InstanceName refused = instance_name();
  EXPECT_TRUE(refused.name.isEmpty());
  EXPECT_EQ(refused.refused.toStdString(),
            "Later starts open windows of their own: '" + ours + "' belongs to another user.");
}

}  // namespace
}  // namespace trelvo::testing
