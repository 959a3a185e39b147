// The notification reaches the desktop's service over a real session bus, called by the name,
// path and method that desktops' notification services answer to.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tests/support/tools.h"

namespace trelvo::testing {
namespace {

TEST(DesktopNotificationTest, TheSessionBusServiceGetsTheTitleTheTextAndTheDesktopEntry) {
  TRELVO_NEEDS(have_program("dbus-run-session"), "dbus-run-session (Debian package dbus-daemon)");
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  run.setProcessEnvironment(environment);
  run.start(QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral(NOTIFICATION_SERVER_PROGRAM)});
  ASSERT_TRUE(run.waitForFinished(30000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
  EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()).split('\n'),
            (QStringList{"Notify", "Trelvo", "0", "trelvo", "Trelvo: the batch has ended",
                         "Finished 2 file(s): 2 succeeded, 0 failed; saved 2.0 KB.", "", "trelvo",
                         "-1", ""}));
}

}  // namespace
}  // namespace trelvo::testing
