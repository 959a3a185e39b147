// Stands in for the desktop's notification service on the session bus of the dbus-run-session it
// runs under: owns org.freedesktop.Notifications, has notify_desktop tell it of a run, prints the
// Notify call it got (member, then each argument on a line of its own) and exits with 0; with 1
// when it cannot own the name, with 2 when no call came.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <cstdio>

#include "workspace/desktop_notification.h"

namespace {

constexpr int WAIT_MS = 10000;
constexpr qsizetype HINTS = 6;

class Server final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
    std::printf("%s\n", call.member().toUtf8().constData());
    const QVariantList arguments = call.arguments();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
      // The hints, a dictionary: the one Trelvo gives.
      const QString shown = i == HINTS
                                ? qdbus_cast<QVariantMap>(arguments[i].value<QDBusArgument>())
                                      .value(QStringLiteral("desktop-entry"))
                                      .toString()
                                : arguments[i].toString();
      std::printf("%s\n", shown.toUtf8().constData());
    }
    bus.send(call.createReply(QVariantList{1u}));
    QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Server server;
  if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications")) ||
      !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server)) {
    return 1;
  }
  QWidget window;
  trelvo::notify_desktop(
      &window, QStringLiteral("Trelvo: the batch has ended"),
      QStringLiteral("Finished 2 file(s): 2 succeeded, 0 failed; saved 2.0 KB."));
  QTimer::singleShot(WAIT_MS, &app, [] { QApplication::exit(2); });
  return QApplication::exec();
}
