// One window per user: a later start of the program hands its paths to the window already
// running and ends, as a file manager's "Open with" expects.
//
// The hand-over is a local socket in a folder of the user's alone: the runtime folder, or where
// the session has none, a folder of our own in the temporary folder, made with mode 0700 and
// taken only when it is a folder that this user owns and no one else may enter. A message is the
// line "trelvo-paths 1", one line per path in UTF-8 (a backslash written as two, a line break as
// backslash and "n"), and an empty line; once it has taken them the window answers "ok", a space
// and one line that says what became of them, or else "refused: " and why. The window serves a
// few connections at a time, each for a few seconds and for a message of at most
// HAND_OVER_MESSAGE_LIMIT bytes.
#ifndef TRELVO_APP_SINGLE_INSTANCE_H_
#define TRELVO_APP_SINGLE_INSTANCE_H_

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QByteArray;
class QLocalServer;
class QLocalSocket;

namespace trelvo {

// The longest message a window takes: some thousands of paths, more than a desktop hands over.
inline constexpr qsizetype HAND_OVER_MESSAGE_LIMIT = 1 << 20;

struct InstanceName {
  // The socket's path (its name on Windows); empty when there is no private folder for it.
  QString name;
  // Why there is none, for the user.
  QString refused;
};

// The socket's name for this user. Where XDG_RUNTIME_DIR is unset, makes the private folder.
InstanceName instance_name();

struct HandOver {
  enum class Outcome { kHanded, kNoWindow, kRefused };
  Outcome outcome = Outcome::kNoWindow;
  // For kHanded: what the window said became of the paths. For kRefused: why, from the window or
  // from this side.
  QString said;
};

// Gives `paths` to the window listening at `name`. kNoWindow when no window answers, and then
// this program opens its own; kRefused when one answers but will not take them (a message over
// the limit is refused here, without being sent).
HandOver hand_over_paths(const QString& name, const std::vector<std::string>& paths);

// Listens for the hand-overs of later starts while the window is open. UI thread only.
class InstanceServer {
 public:
  // Takes the paths and says, in one line, what became of them.
  using Receiver = std::function<std::string(const std::vector<std::string>& paths)>;
  struct Limits {
    // Connections served at once; a further one is refused at once.
    int connections = 4;
    // Bytes of one message.
    qsizetype message_bytes = HAND_OVER_MESSAGE_LIMIT;
    // How long a connection may take to send its message.
    int connection_ms = 5000;
  };

  explicit InstanceServer(Receiver receive) : InstanceServer(std::move(receive), Limits()) {}
  InstanceServer(Receiver receive, Limits limits);
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;
  ~InstanceServer();

  // Listens at `name`, taking it over from a window that ended without giving it up. False when
  // it cannot be had; the window then runs without taking hand-overs.
  bool listen(const QString& name);

 private:
  void accept();
  void read(QLocalSocket* client, QByteArray& received);

  Receiver receive_;
  Limits limits_;
  int connections_ = 0;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace trelvo

#endif  // TRELVO_APP_SINGLE_INSTANCE_H_
