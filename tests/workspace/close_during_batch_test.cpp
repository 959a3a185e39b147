// Closing the window while a batch runs ends the workers, leaves no temporary file behind and
// lets the process end.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QUuid>
#include <filesystem>

#include "platform/file_io.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/document_fixtures.h"
#include "trelvo/engine/paths.h"

namespace trelvo::testing {
namespace {

constexpr char MARK_VARIABLE[] = "TRELVO_CLOSE_TEST_MARK";

// Processes whose environment carries `mark`: the program and every worker it started.
int processes_marked(const QByteArray& mark) {
  int count = 0;
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    QFile environment_file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (environment_file.open(QIODevice::ReadOnly) && environment_file.readAll().contains(mark))
      ++count;
  }
  return count;
}

TEST(CloseDuringBatchTest, EndsTheWorkersAndRemovesTheirTemporaryFiles) {
  TempDir dir;
  // Far more than a machine's cores can finish in the moment before the close: eight were all
  // done by then on 15 cores once a document's pictures ran side by side.
  constexpr int DOCUMENTS = 32;
  const std::string picture = jpeg_picture(2400, 1800);
  for (int i = 0; i < DOCUMENTS; ++i) {
    write_package(dir.file("deck " + std::to_string(i) + ".pptx"),
                  {{"[Content_Types].xml", "<Types/>"},
                   {"ppt/media/image1.jpeg", picture},
                   {"ppt/media/image2.jpeg", picture}});
  }

  const QByteArray mark =
      QByteArray(MARK_VARIABLE) + '=' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert(MARK_VARIABLE, QString::fromLatin1(mark.mid(mark.indexOf('=') + 1)));
  program.setProcessEnvironment(environment);
  program.start(CLOSE_DURING_BATCH_PROGRAM,
                {QString::fromStdString(utf8_of(dir.path())), TRELVO_WORKER_PROGRAM});
  ASSERT_TRUE(program.waitForFinished(120000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().data();
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().data();

  EXPECT_EQ(processes_marked(mark), 0);
  int copies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    if (entry.path().stem().string().ends_with(OUTPUT_SUFFIX)) ++copies;
  }
  // The batch was cut short. How many documents the workers finished before the close depends on
  // how many cores run them at once, so only "not all" holds on every machine.
  EXPECT_LT(copies, DOCUMENTS);
}

}  // namespace
}  // namespace trelvo::testing
