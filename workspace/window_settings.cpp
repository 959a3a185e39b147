#include "workspace/window_settings.h"

#include <QSettings>
#include <QStringList>
#include <filesystem>
#include <type_traits>

#include "platform/file_io.h"
#include "platform/size_text.h"

namespace trelvo {
namespace {

constexpr std::uint64_t MEGABYTE = 1048576;

constexpr char QUALITY_KEY[] = "compression/quality";
constexpr char MAX_SIZE_KEY[] = "compression/max_size";
constexpr char NEVER_LARGER_KEY[] = "compression/never_larger";
constexpr char TARGET_SIZE_KEY[] = "compression/target_size";
constexpr char FIT_DPI_KEY[] = "compression/fit_dpi";
constexpr char DEEP_KEY[] = "compression/deep";
constexpr char CONVERT_PHOTOS_KEY[] = "compression/convert_photos";
constexpr char KEEP_DATES_KEY[] = "compression/keep_dates";
constexpr char STRIP_PRIVATE_KEY[] = "compression/strip_private";
constexpr char KEEP_METADATA_KEY[] = "compression/keep_metadata";
constexpr char OUTPUT_FOLDER_KEY[] = "copies/output_folder";
constexpr char SKIP_EXISTING_KEY[] = "copies/skip_existing";

// The stored value under `key` when it converts to T; INI files keep every value as text.
template <typename T>
void read_into(const QSettings& store, const char* key, T& value) {
  const QVariant stored = store.value(QLatin1String(key));
  if (!stored.isValid()) return;
  bool ok = false;
  if constexpr (std::is_same_v<T, bool>) {
    // Only the exact words count, as QVariant's own conversion would turn nearly any other
    // non-empty text into true. A stored "yes" leaves the default in place.
    const QString text = stored.toString();
    if (text == QLatin1String("true")) value = true;
    if (text == QLatin1String("false")) value = false;
    return;
  } else if constexpr (std::is_same_v<T, int>) {
    const int read = stored.toInt(&ok);
    if (ok) value = read;
  } else {
    const qulonglong read = stored.toULongLong(&ok);
    if (ok) value = read;
  }
}

}  // namespace

// Each call makes a new object that the caller owns; objects for the same file within the process
// see each other's changes.
std::unique_ptr<QSettings> open_user_settings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("Trelvo"), QStringLiteral("Trelvo"));
}

WindowSettings load_window_settings(const QSettings& store) {
  WindowSettings settings;
  BatchSettings& compress = settings.compress;
  read_into(store, QUALITY_KEY, compress.quality);
  read_into(store, MAX_SIZE_KEY, compress.max_size);
  read_into(store, NEVER_LARGER_KEY, compress.never_larger);
  read_into(store, TARGET_SIZE_KEY, compress.target_size);
  read_into(store, FIT_DPI_KEY, compress.fit_dpi);
  if (compress.fit_dpi != SCREEN_DPI && compress.fit_dpi != PRINT_DPI) compress.fit_dpi = 0;
  read_into(store, DEEP_KEY, compress.deep);
  read_into(store, CONVERT_PHOTOS_KEY, compress.convert_photos);
  read_into(store, KEEP_DATES_KEY, compress.keep_dates);
  read_into(store, STRIP_PRIVATE_KEY, compress.strip_private);
  read_into(store, KEEP_METADATA_KEY, compress.keep_metadata);
  settings.output_folder = store.value(QLatin1String(OUTPUT_FOLDER_KEY)).toString().toStdString();
  read_into(store, SKIP_EXISTING_KEY, settings.skip_existing);
  return settings;
}

void save_window_settings(QSettings& store, const WindowSettings& settings) {
  const BatchSettings& compress = settings.compress;
  store.setValue(QLatin1String(QUALITY_KEY), compress.quality);
  store.setValue(QLatin1String(MAX_SIZE_KEY), compress.max_size);
  store.setValue(QLatin1String(NEVER_LARGER_KEY), compress.never_larger);
  store.setValue(QLatin1String(TARGET_SIZE_KEY), qulonglong{compress.target_size});
  store.setValue(QLatin1String(FIT_DPI_KEY), compress.fit_dpi);
  store.setValue(QLatin1String(DEEP_KEY), compress.deep);
  store.setValue(QLatin1String(CONVERT_PHOTOS_KEY), compress.convert_photos);
  store.setValue(QLatin1String(KEEP_DATES_KEY), compress.keep_dates);
  store.setValue(QLatin1String(STRIP_PRIVATE_KEY), compress.strip_private);
  store.setValue(QLatin1String(KEEP_METADATA_KEY), compress.keep_metadata);
  store.setValue(QLatin1String(OUTPUT_FOLDER_KEY), QString::fromStdString(settings.output_folder));
  store.setValue(QLatin1String(SKIP_EXISTING_KEY), settings.skip_existing);
}

QString target_size_text(std::uint64_t bytes) {
  if (bytes % MEGABYTE == 0) return QString::number(bytes / MEGABYTE) + QStringLiteral(" MB");
  return QString::number(static_cast<double>(bytes) / MEGABYTE, 'f', 2) + QStringLiteral(" MB");
}

QString options_summary(const WindowSettings& settings) {
  const BatchSettings& compress = settings.compress;
  QStringList on;
  if (compress.never_larger) on << QStringLiteral("never larger");
  if (compress.target_size > 0)
    on << QStringLiteral("target ") + target_size_text(compress.target_size);
  if (compress.fit_dpi > 0) on << QStringLiteral("fit to %1 dpi").arg(compress.fit_dpi);
  if (compress.deep) on << QStringLiteral("also what is not a picture");
  if (compress.convert_photos) on << QStringLiteral("PNG photos to JPEG");
  if (!settings.output_folder.empty()) {
    const std::filesystem::path folder = fs_path(settings.output_folder);
    const std::string name = utf8_of(folder.has_filename() ? folder.filename() : folder);
    on << QStringLiteral("copies to “") + QString::fromStdString(name) + QStringLiteral("”");
  }
  if (settings.skip_existing) on << QStringLiteral("skip up-to-date");
  if (compress.keep_dates) on << QStringLiteral("keep dates");
  if (compress.strip_private) on << QStringLiteral("no camera or location data");
  if (compress.keep_metadata) on << QStringLiteral("keep photo information");
  return QStringLiteral("Options: ") +
         (on.isEmpty() ? QStringLiteral("none") : on.join(QStringLiteral(" · ")));
}

}  // namespace trelvo
