#include "app/single_instance.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStandardPaths>
#include <algorithm>
#include <memory>
#include <optional>

namespace trelvo {
namespace {

constexpr char HEADER[] = "trelvo-paths 1";
constexpr char ANSWER[] = "ok ";
constexpr int CONNECT_MS = 1000;
constexpr int ANSWER_MS = 5000;
// More than any list of paths a desktop hands over; a client that sends more is dropped.
constexpr qsizetype MESSAGE_LIMIT = 16 << 20;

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

}  // namespace

QString instance_name() {
#ifdef Q_OS_WIN
  const QString user = qEnvironmentVariable("USERNAME");
  return user.isEmpty() ? QString() : QStringLiteral("trelvo-instance-") + user;
#else
  // The runtime folder is the user's alone (mode 0700), so no one else can take the name first.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/trelvo-instance");
#endif
}

std::optional<std::string> hand_over_paths(const QString& name,
                                           const std::vector<std::string>& paths) {
  if (name.isEmpty()) return std::nullopt;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(CONNECT_MS)) return std::nullopt;
  QByteArray message = QByteArray(HEADER) + '\n';
  for (const std::string& path : paths) message += escaped(path) + '\n';
  message += '\n';
  socket.write(message);
  QByteArray answer;
  while (!answer.endsWith('\n')) {
    if (!socket.waitForReadyRead(ANSWER_MS)) return std::nullopt;
    answer += socket.readAll();
  }
  if (!answer.startsWith(ANSWER) || answer.count('\n') != 1) return std::nullopt;
  return answer.sliced(sizeof ANSWER - 1).chopped(1).toStdString();
}

InstanceServer::InstanceServer(Receiver receive)
    : receive_(std::move(receive)), server_(std::make_unique<QLocalServer>()) {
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

void InstanceServer::accept() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    // What the client has sent so far, alive as long as the connection.
    auto received = std::make_shared<QByteArray>();
    QObject::connect(client, &QLocalSocket::readyRead, client,
                     [this, client, received] { read(client, *received); });
  }
}

void InstanceServer::read(QLocalSocket* client, QByteArray& received) {
  received += client->readAll();
  const qsizetype first_line_end = received.indexOf('\n');
  const bool foreign = first_line_end >= 0 && received.first(first_line_end) != HEADER;
  if (foreign || received.size() > MESSAGE_LIMIT) {
    client->abort();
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
