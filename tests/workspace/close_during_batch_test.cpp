// Closing the window while a batch runs ends the process at once and cleanly.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>

#include "engine/compress.h"
#include "engine/file_io.h"
#include "tests/support/fixtures.h"
#include "tests/workspace/document_fixtures.h"

namespace trelvo::testing {
namespace {

TEST(CloseDuringBatchTest, EndsTheProcessWithoutWaitingForTheWorker) {
  TempDir dir;
  constexpr int PICTURES = 12;
  const std::string picture = jpeg_picture(3000, 2200);
  for (int i = 0; i < PICTURES; ++i) {
    write_bytes(dir.file("large" + std::to_string(i) + ".jpg"), picture);
  }

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.start(CLOSE_DURING_BATCH_PROGRAM, {QString::fromStdString(utf8_of(dir.path()))});
  ASSERT_TRUE(program.waitForFinished(120000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().data();
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().data();

  // The worker was cut short: most pictures never got their copy.
  int copies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().stem().string().ends_with(OUTPUT_SUFFIX)) ++copies;
  }
  EXPECT_LT(copies, PICTURES / 2);
}

}  // namespace
}  // namespace trelvo::testing
