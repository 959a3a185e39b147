#include "platform/file_times.h"

#include <cstdio>
#include <stdexcept>

namespace trelvo {
namespace {

constexpr std::int64_t SECONDS_A_DAY = 86'400;

std::int64_t floor_divide(std::int64_t value, std::int64_t by) {
  const std::int64_t quotient = value / by;
  return (value % by != 0 && value < 0) ? quotient - 1 : quotient;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01, for any day a 64-bit count of
// seconds reaches (std::chrono::year stops at 32767).
CivilDate civil_date(std::int64_t day) {
  const std::int64_t shifted = day + 719'468;  // from 0000-03-01
  const std::int64_t era = floor_divide(shifted, 146'097);
  const std::int64_t day_of_era = shifted - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const int day_of_month = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const int month =
      static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day_of_month};
}

}  // namespace

std::string file_time_text(const FileTime& time) {
  const std::int64_t day = floor_divide(time.seconds, SECONDS_A_DAY);
  // Not seconds - day * SECONDS_A_DAY, which overflows for the first day a count can reach.
  int second_of_day = static_cast<int>(time.seconds % SECONDS_A_DAY);
  if (second_of_day < 0) second_of_day += static_cast<int>(SECONDS_A_DAY);
  const CivilDate date = civil_date(day);
  char text[80];
  int length = std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                             static_cast<long long>(date.year), date.month, date.day,
                             second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
  if (time.nanoseconds != 0) {
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%09d",
                            static_cast<int>(time.nanoseconds));
  }
  return std::string(text, static_cast<std::size_t>(length)) + " UTC";
}

namespace {

// Whether `held` is `wanted` as a coarser clock than the nanosecond one gives it: FAT keeps
// modification times to 2 seconds and access times to the day, an SMB share to 100 ns.
bool within(const FileTime& held, const FileTime& wanted, std::int64_t seconds) {
  const std::int64_t apart =
      held.seconds > wanted.seconds ? held.seconds - wanted.seconds : wanted.seconds - held.seconds;
  return apart <= seconds;
}

}  // namespace

void check_times_held(const std::string& path, const FileTimes& wanted, const FileTimes& held) {
  const bool modification = !within(held.modified, wanted.modified, 2);
  if (!modification && within(held.accessed, wanted.accessed, SECONDS_A_DAY + 2)) return;
  // A file system that ends in 2038 changes a time without a word, and the copy would carry a
  // date that its input never had.
  throw std::runtime_error("Cannot keep the dates on '" + path + "': its file system holds " +
                           file_time_text(modification ? held.modified : held.accessed) +
                           " in place of the " + (modification ? "modification" : "access") +
                           " time " +
                           file_time_text(modification ? wanted.modified : wanted.accessed));
}

}  // namespace trelvo
