/*
 * Sends the news to the session bus where D-Bus support is built in, and falls back to alerting
 * the window when that is absent or the message could not be sent.
 */
#include "workspace/desktop_notification.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#ifdef TRELVO_HAS_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

namespace trelvo {
namespace {

#ifdef TRELVO_HAS_DBUS
constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
// The server's own default time on screen.
constexpr int SERVER_TIMEOUT = -1;

bool notify_on_session_bus(const QString& title, const QString& text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // A service that is not running counts as missing, even if the bus could start it on demand.
  if (!bus.isConnected() || bus.interface() == nullptr ||
      !bus.interface()->isServiceRegistered(QLatin1String(SERVICE)).value()) {
    return false;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                     QLatin1String(SERVICE), QStringLiteral("Notify"));
  // The service fixes the order and types of these arguments; the 0 must be unsigned and means
  // that no earlier notification is replaced.
  call << QStringLiteral("Trelvo") << 0u << QStringLiteral("trelvo") << title << text
       << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("trelvo")}}
       << SERVER_TIMEOUT;
  // No reply is awaited: the window goes on at once.
  return bus.send(call);
}
#endif

}  // namespace

void notify_desktop(QWidget* window, const QString& title, const QString& text) {
#ifdef TRELVO_HAS_DBUS
  // True means only that the message was queued, so an error from the server does not lead to the
  // alert.
  if (notify_on_session_bus(title, text)) return;
#else
  static_cast<void>(title);
  static_cast<void>(text);
#endif
  QApplication::alert(window);
}

}  // namespace trelvo
