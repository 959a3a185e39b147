// The desktop entry: every kind the program opens is declared, as the system's MIME database
// names it, and the entry passes the freedesktop.org checks.
#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <QProcess>
#include <QStringList>
#include <fstream>
#include <string>

#include "trelvo/engine/kinds.h"

namespace trelvo::testing {
namespace {

const std::string ENTRY = std::string(TRELVO_SOURCE_DIR) + "/resources/trelvo.desktop";

// The value of `key` in the entry's [Desktop Entry] group.
QString entry_value(const std::string& key) {
  std::ifstream in(ENTRY);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + "=")) return QString::fromStdString(line.substr(key.size() + 1));
  }
  return {};
}

TEST(DesktopEntryTest, DeclaresEveryKindWeOpenButNotFolders) {
  const QStringList declared = entry_value("MimeType").split(';', Qt::SkipEmptyParts);
  const QMimeDatabase types;
  for (const FileKind& kind : FILE_KINDS) {
    const QMimeType type = types.mimeTypeForFile(
        QStringLiteral("name") +
            QString::fromUtf8(kind.extension.data(), static_cast<qsizetype>(kind.extension.size())),
        QMimeDatabase::MatchExtension);
    SCOPED_TRACE(std::string(kind.extension) + " is " + type.name().toStdString());
    ASSERT_TRUE(type.isValid() && !type.isDefault());
    EXPECT_TRUE(declared.contains(type.name()));
    EXPECT_TRUE(declared.contains(
        QString::fromUtf8(kind.mime_type.data(), static_cast<qsizetype>(kind.mime_type.size()))));
  }
  // Folders are opened by the file manager; Trelvo takes them through its actions there.
  EXPECT_FALSE(declared.contains(QStringLiteral("inode/directory")));
  EXPECT_EQ(entry_value("Icon"), QStringLiteral("trelvo"));
  // Several files and folders at once, as paths.
  EXPECT_EQ(entry_value("Exec"), QStringLiteral("trelvo %F"));
}

TEST(DesktopEntryTest, PassesTheFreedesktopChecks) {
  QProcess validate;
  validate.start(QStringLiteral("desktop-file-validate"), {QString::fromStdString(ENTRY)});
  ASSERT_TRUE(validate.waitForFinished(30000));
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
  EXPECT_TRUE(validate.readAllStandardOutput().isEmpty());
}

}  // namespace
}  // namespace trelvo::testing
