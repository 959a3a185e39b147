// Keeps the window's remembered settings of a test or bench process away from the user's own: they
// go to a folder of the process's own that goes when the process ends.
#ifndef TRELVO_TESTS_APP_USER_SETTINGS_H_
#define TRELVO_TESTS_APP_USER_SETTINGS_H_

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

namespace trelvo::testing {

class PrivateUserSettings {
 public:
  // Before the QApplication, so that programs the test starts find the same folder.
  PrivateUserSettings() {
    qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
  }

 private:
  QTemporaryDir folder_;
};

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_APP_USER_SETTINGS_H_
