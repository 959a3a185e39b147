// The desktop entry: every kind the program opens is declared, as the system's MIME database
// names it, and the entry passes the freedesktop.org checks; the AppStream metadata passes the
// checks software centres make and names the entry and the programs.
#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <QProcess>
#include <QStringList>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/tools.h"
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
  // Listed under pictures, office programs and tools on purpose; the check notes that a menu may
  // show such an entry in each, and nothing else may it say.
  EXPECT_EQ(entry_value("Categories"), QStringLiteral("Graphics;Office;Utility;"));
  for (const QString& line : QString::fromUtf8(validate.readAllStandardOutput()).split('\n')) {
    if (line.isEmpty()) continue;
    EXPECT_TRUE(line.contains(QStringLiteral("contains more than one main category")))
        << line.toStdString();
  }
}

TEST(DesktopEntryTest, TheAppStreamMetadataPassesTheSoftwareCentresChecks) {
  TRELVO_NEEDS(have_program("appstreamcli"), "appstreamcli (Debian package appstream)");
  const std::string metainfo =
      std::string(TRELVO_SOURCE_DIR) + "/resources/org.trelvo.Trelvo.metainfo.xml";
  QProcess validate;
  validate.start(QStringLiteral("appstreamcli"),
                 {QStringLiteral("validate"), QStringLiteral("--no-net"),
                  QStringLiteral("--strict"), QString::fromStdString(metainfo)});
  ASSERT_TRUE(validate.waitForFinished(60000));
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();

  std::ifstream in(metainfo);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(xml.find("<launchable type=\"desktop-id\">trelvo.desktop</launchable>"),
            std::string::npos);
  EXPECT_NE(xml.find("<binary>trelvo</binary>"), std::string::npos);
  EXPECT_NE(xml.find("<binary>trelvo-cli</binary>"), std::string::npos);
  EXPECT_NE(xml.find("<release version=\"" TRELVO_VERSION "\""), std::string::npos)
      << "the metadata's newest release is not this version";
}

}  // namespace
}  // namespace trelvo::testing
