// One window per user: a later start of the program hands its paths to the window already
// running and ends, as a file manager's "Open with" expects.
//
// The hand-over is a local socket in the user's own runtime folder. A message is the line
// "trelvo-paths 1", one line per path in UTF-8 (a backslash written as two, a line break as
// backslash and "n"), and an empty line; the window answers "ok", a space and one line that says
// what became of them, once it has taken them.
#ifndef TRELVO_APP_SINGLE_INSTANCE_H_
#define TRELVO_APP_SINGLE_INSTANCE_H_

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QByteArray;
class QLocalServer;
class QLocalSocket;

namespace trelvo {

// The socket's name for this user; empty when there is no private folder to put it in.
QString instance_name();

// Gives `paths` to the window listening at `name`. Once it has said it took them, what it said
// became of them; nothing when no window answers, and then this program opens its own.
std::optional<std::string> hand_over_paths(const QString& name,
                                           const std::vector<std::string>& paths);

// Listens for the hand-overs of later starts while the window is open. UI thread only.
class InstanceServer {
 public:
  // Takes the paths and says, in one line, what became of them.
  using Receiver = std::function<std::string(const std::vector<std::string>& paths)>;
  explicit InstanceServer(Receiver receive);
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
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace trelvo

#endif  // TRELVO_APP_SINGLE_INSTANCE_H_
