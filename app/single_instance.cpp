#include "app/single_instance.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace trelvo {
namespace {

constexpr char HEADER[] = "trelvo-paths 1";
constexpr char ANSWER[] = "ok ";
constexpr char REFUSAL[] = "refused: ";
constexpr int CONNECT_MS = 1000;
constexpr int ANSWER_MS = 5000;

QByteArray escaped(const std::string& path) {
  QByteArray line;
  for (const char c : path) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line;
}

std::string unescaped(const QByteArray& line) {
  std::string path;
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
      path += line[i] == 'n' ? '\n' : line[i];
    } else {
      path += line[i];
    }
  }
  return path;
}

// The paths of a whole message; none while its closing empty line has not arrived.
std::optional<std::vector<std::string>> complete_message(const QByteArray& received) {
  const QList<QByteArray> lines = received.split('\n');
  // The last piece is what follows the last line break: an unfinished line, or nothing.
  if (lines.size() < 2 || lines[0] != HEADER) return std::nullopt;
  std::vector<std::string> paths;
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i].isEmpty()) return paths;
    paths.push_back(unescaped(lines[i]));
  }
  return std::nullopt;
}

#ifndef Q_OS_WIN
// Empty when `folder` is a folder (not a link to one) that this user owns and that no one else
// may enter, else why not. Checked through a descriptor, so that what is checked is what was
// opened.
QString unprivate_folder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    return QStringLiteral("'%1' is a link or a file, not a folder").arg(folder);
  }
  if (fd < 0) {
    return QStringLiteral("'%1' cannot be opened as a folder: %2")
        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
  }
  struct stat status {};
  const int result = ::fstat(fd, &status);
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    return QStringLiteral("'%1' cannot be read: %2")
        .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
  }
  if (status.st_uid != ::geteuid())
    return QStringLiteral("'%1' belongs to another user").arg(folder);
  if ((status.st_mode & 077) != 0) {
    return QStringLiteral("'%1' is open to other users (mode %2)")
        .arg(folder, QString::number(status.st_mode & 07777, 8));
  }
  return {};
}
#endif

}  // namespace

InstanceName instance_name() {
#ifdef Q_OS_WIN
  const QString user = qEnvironmentVariable("USERNAME");
  return {user.isEmpty() ? QString() : QStringLiteral("trelvo-instance-") + user, QString()};
#else
  constexpr char PREFIX[] = "Later starts open windows of their own: ";
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty()) {
    // A folder that someone else made first under this name is refused below, never used.
    folder = QDir::tempPath() + QStringLiteral("/trelvo-") + QString::number(::geteuid());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
      return {QString(), PREFIX + QStringLiteral("'%1' cannot be made: %2")
                                      .arg(folder, QString::fromLocal8Bit(std::strerror(errno)))};
    }
  }
  if (const QString why = unprivate_folder(folder); !why.isEmpty()) {
    return {QString(), PREFIX + why + QStringLiteral(".")};
  }
  return {folder + QStringLiteral("/trelvo-instance"), QString()};
#endif
}

HandOver hand_over_paths(const QString& name, const std::vector<std::string>& paths) {
  if (name.isEmpty()) return {};
  QByteArray message = QByteArray(HEADER) + '\n';
  for (const std::string& path : paths) message += escaped(path) + '\n';
  message += '\n';
  if (message.size() > HAND_OVER_MESSAGE_LIMIT) {
    return {HandOver::Outcome::kRefused,
            QStringLiteral("%1 paths are too many to hand to the open window at once: their "
                           "names take %2 bytes, at most %3 go in one hand-over.")
                .arg(paths.size())
                .arg(message.size())
                .arg(HAND_OVER_MESSAGE_LIMIT)};
  }
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(CONNECT_MS)) return {};
  socket.write(message);
  QByteArray answer;
  while (!answer.endsWith('\n')) {
    if (!socket.waitForReadyRead(ANSWER_MS)) return {};
    answer += socket.readAll();
  }
  if (answer.startsWith(ANSWER) && answer.count('\n') == 1) {
    return {HandOver::Outcome::kHanded,
            QString::fromUtf8(answer.sliced(qsizetype(sizeof ANSWER) - 1).chopped(1))};
  }
  if (answer.startsWith(REFUSAL)) {
    return {HandOver::Outcome::kRefused,
            QStringLiteral("The open window refused the paths: ") +
                QString::fromUtf8(answer.mid(qsizetype(sizeof REFUSAL) - 1).trimmed())};
  }
  return {};
}

InstanceServer::InstanceServer(Receiver receive, Limits limits)
    : receive_(std::move(receive)), limits_(limits), server_(std::make_unique<QLocalServer>()) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this] { accept(); });
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& name) {
  if (name.isEmpty()) return false;
  if (server_->listen(name)) return true;
  // What is left of a window that ended without closing its socket; the caller found no one
  // answering there.
  if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

namespace {

// Says why and hangs up; nothing more the client sends is read.
void refuse(QLocalSocket* client, const QByteArray& why) {
  QObject::disconnect(client, &QLocalSocket::readyRead, nullptr, nullptr);
  client->write(REFUSAL + why + '\n');
  client->flush();
  client->disconnectFromServer();
}

}  // namespace

void InstanceServer::accept() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // Every connection holds a descriptor until it ends: a few at a time, each for a while.
    if (connections_ >= limits_.connections) {
      refuse(client, "busy with other hand-overs");
      continue;
    }
    ++connections_;
    QObject::connect(client, &QObject::destroyed, server_.get(), [this] { --connections_; });
    QTimer::singleShot(limits_.connection_ms, client, [client] {
      client->abort();
      client->deleteLater();
    });
    // What the client has sent so far, alive as long as the connection.
    auto received = std::make_shared<QByteArray>();
    QObject::connect(client, &QLocalSocket::readyRead, client,
                     [this, client, received] { read(client, *received); });
  }
}

void InstanceServer::read(QLocalSocket* client, QByteArray& received) {
  received += client->read(limits_.message_bytes + 1 - received.size());
  const qsizetype first_line_end = received.indexOf('\n');
  if (first_line_end >= 0 && received.first(first_line_end) != HEADER) {
    client->abort();
    return;
  }
  if (received.size() > limits_.message_bytes) {
    received.clear();
    refuse(client, "the message is over " + QByteArray::number(limits_.message_bytes) + " bytes");
    return;
  }
  const std::optional<std::vector<std::string>> paths = complete_message(received);
  if (!paths) return;
  received.clear();
  std::string said = receive_(*paths);
  std::replace(said.begin(), said.end(), '\n', ' ');
  client->write(QByteArray(ANSWER) + QByteArray::fromStdString(said) + '\n');
  client->flush();
  client->disconnectFromServer();
}

}  // namespace trelvo
