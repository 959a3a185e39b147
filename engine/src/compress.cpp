#include "trelvo/engine/compress.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "office/route.h"
#include "office/stored_package.h"
#include "pdf/input_renders.h"
#include "pdf/route.h"
#include "picture/fitted_pictures.h"
#include "picture/library_messages.h"
#include "picture/private_segments.h"
#include "picture/route.h"
#include "picture/vips_call.h"
#include "platform/file_io.h"
#include "split_path.h"
#include "target_size.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"
#include "word/route.h"

namespace trelvo {
namespace {

// "Format '' is not supported" would leave the user guessing, so a name without an extension
// (".jpg", "photo.") is told what is missing.
std::string unsupported_format_message(std::string_view input_file, const std::string& ext) {
  if (!ext.empty() && ext != ".") return "Format '" + ext + "' is not supported";
  const SplitPath parts = split_path(input_file);
  const std::string base = std::string(parts.name) + std::string(parts.ext);
  if (ext.empty() && base.size() > 1 && base.front() == '.' && base.back() != '.') {
    return "'" + base +
           "' has no name before its extension, so its format is unknown: rename it, for "
           "example to file" +
           base.substr(base.rfind('.'));
  }
  return "'" + base + "' has no file extension, so its format is unknown";
}

// A failure is shown as one line of the log, but libraries report a chain of causes one per line
// (libvips' loaders do); the lines are kept, joined.
std::string one_line_message(const char* what) {
  std::string text;
  for (const char* c = what; *c != '\0'; ++c) {
    if (*c != '\n' && *c != '\r') {
      text += *c;
    } else if (!text.empty() && !text.ends_with("; ")) {
      text += "; ";
    }
  }
  if (text.ends_with("; ")) text.resize(text.size() - 2);
  if (text.empty()) {
    return "The file could not be compressed, and the library that failed gave no reason";
  }
  return text;
}

// The copy replaces whatever entry its name has, so only the input's own entry must be refused;
// another name for the same file (a hard link) is replaced like any earlier copy. The names are
// compared without case for the file systems that ignore it.
bool names_the_input(const std::string& input_file, const std::string& output_file) {
  namespace fs = std::filesystem;
  const fs::path input = fs_path(input_file);
  const fs::path output = fs_path(output_file);
  std::error_code ec;
  if (!fs::equivalent(input, output, ec)) return false;
  const std::string a = utf8_of(input.filename());
  const std::string b = utf8_of(output.filename());
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (!std::equal(a.begin(), a.end(), b.begin(), b.end(),
                  [&](char x, char y) { return lower(x) == lower(y); })) {
    return false;
  }
  const auto folder = [](const fs::path& p) {
    return p.has_parent_path() ? p.parent_path() : fs::path(".");
  };
  return fs::equivalent(folder(input), folder(output), ec);
}

// The dispatcher's own line before the route's; none for .doc, whose route says it all.
const char* route_line(Route route) {
  switch (route) {
    case Route::kPicture:
      return "   Optimizing image directly...";
    case Route::kPdf:
      return "   Analyzing PDF structure...";
    case Route::kOffice:
      return "   Reading document structure...";
    case Route::kWord:
      break;
  }
  return nullptr;
}

// Returns the bytes of the copy's pictures, when the route tells.
std::optional<std::uint64_t> run_route(const FileKind& kind, const ReadSource& input_file,
                                       const std::string& output_file,
                                       const CompressSettings& settings, const LogCallback& log,
                                       int threads, FittedPictures* fitted, bool* held_private,
                                       InputRenders* input_renders) {
  std::uint64_t picture_bytes = 0;
  const RouteRequest request{input_file,     output_file, settings,     log,          threads,
                             &picture_bytes, fitted,      held_private, input_renders};
  switch (kind.route) {
    case Route::kPicture:
      compress_picture(request);
      return picture_bytes;
    case Route::kPdf:
      compress_pdf(request);
      return picture_bytes;
    case Route::kOffice:
      compress_office(request);
      return picture_bytes;
    case Route::kWord:
      compress_word(request);
      return std::nullopt;
  }
  return std::nullopt;
}

constexpr char NO_STAND_IN[] =
    "The copy was not smaller than the original, and the original's own bytes cannot stand in "
    "for it: ";

// An Office package's entries as stored, but for what is private (see write_stored_package), at
// `path`: its parts that lose their private metadata are coded anew, which leaves it larger than
// the input only where these were too small to gain from it.
void keep_stored_package(const FileKind& kind, const ReadSource& input_file,
                         const std::string& path, std::uint64_t orig_size) {
  try {
    write_stored_package(input_file, path, kind);
  } catch (const ImageError& e) {
    throw std::runtime_error(NO_STAND_IN + std::string(e.what()));
  }
  if (file_size_of(path) > orig_size) {
    throw std::runtime_error(NO_STAND_IN +
                             std::string("they hold private metadata, and without it, coded "
                                         "anew, their parts are larger still"));
  }
}

// With never_larger: a copy at `path` that is not smaller than what may stand in for it is
// replaced by that, the input's own bytes, which with strip_private must hold no private metadata.
// A picture's bytes then stand in without their private segments, an Office package's entries as
// stored without theirs; other documents' bytes stand in only when their route found nothing
// private in them, since they are not rewritten here.
void keep_the_smaller(const FileKind& kind, const ReadSource& input_file, const std::string& path,
                      const CompressSettings& settings, bool held_private,
                      CompressionResult& result, const LogCallback& log) {
  const auto say = [&log](const char* line) {
    if (log) log(line);
  };
  const std::uint64_t copy_size = file_size_of(path);
  if (settings.strip_private && kind.route == Route::kPicture) {
    const std::string own = input_file.read_all();
    std::optional<std::string> stripped;
    try {
      stripped = without_private_segments(own);
    } catch (const ImageError& e) {
      if (copy_size < own.size()) return;
      throw std::runtime_error(NO_STAND_IN + std::string(e.what()));
    }
    if (copy_size < (stripped ? stripped->size() : own.size())) return;
    if (stripped) {
      write_file(path, *stripped);
      say("   The copy was not smaller: it keeps the original's bytes without their private "
          "metadata");
      return;
    }
  } else if (copy_size < result.orig_size) {
    return;
  } else if (settings.strip_private && held_private) {
    if (kind.route == Route::kOffice) {
      keep_stored_package(kind, input_file, path, result.orig_size);
      say("   The copy was not smaller: it keeps the original's entries as stored, without their "
          "private metadata");
      return;
    }
    throw std::runtime_error(NO_STAND_IN + std::string(kind.route == Route::kWord
                                                           ? "they may hold private metadata"
                                                           : "they hold private metadata"));
  }
  copy_file_content(input_file, path);
  result.kept_original = true;
  say("   The copy was not smaller: it keeps the original's bytes");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// The route writes to a temporary file, and only a complete copy is delivered: a failed run
// leaves no temporary file, and the earlier copy, if any, in place.
void write_copy(PendingFile& pending, const std::string& copy_name,
                const std::function<void(const std::string& path)>& route,
                const std::function<void()>& deliver) {
  std::string message;
  std::exception_ptr failure;
  try {
    route(pending.temp_path());
    deliver();
    return;
  } catch (const std::exception& e) {
    // The user never sees the temporary file, only the copy it was to become.
    message = one_line_message(e.what());
    replace_all(message, pending.temp_path(), copy_name);
  } catch (...) {
    failure = std::current_exception();
  }
  // A temporary file that cannot be removed is the failure the caller hears of, in place of the
  // route's own: it is what is left for the user to clear away.
  pending.discard();
  if (failure) std::rethrow_exception(failure);
  throw std::runtime_error(message);
}

// Writes the copy of `input` through `write`, which is given the routes' work to run on the
// temporary file it makes and returns the size of the copy it delivered.
// `times`, when given, are the copy's to keep.
using CopyWriter = std::function<std::uint64_t(
    const std::function<void(const std::string& path)>& route, const FileTimes* times)>;

void make_copy(const ReadSource& input, const std::string& copy_name,
               const CompressSettings& settings, const LogCallback& log, int threads,
               const CopyWriter& write, CompressionResult& result) {
  check_settings(settings);
  const auto say = [&log](const char* line) {
    if (log) log(line);
  };
  const FileKind* kind = kind_of_path(input.name());
  if (kind == nullptr) {
    throw std::runtime_error(
        unsupported_format_message(input.name(), lower_extension(input.name())));
  }
  if (const char* line = route_line(kind->route)) say(line);
  // Before the route reads the input, which may move its access time.
  const std::optional<FileTimes> input_times =
      settings.keep_dates ? std::optional(input.times()) : std::nullopt;
  // The .doc route does not look into its input.
  bool held_private = kind->route == Route::kWord;
  result.new_size = write(
      [&](const std::string& path) {
        if (settings.target_size > 0) {
          FittedPictures fitted;
          InputRenders renders;
          make_within_target(
              path, settings, log,
              [&](const CompressSettings& used, const std::string& at, const LogCallback& lines) {
                return run_route(*kind, input, at, used, lines, threads, &fitted, &held_private,
                                 &renders);
              });
        } else {
          run_route(*kind, input, path, settings, log, threads, nullptr, &held_private, nullptr);
        }
        if (settings.never_larger) {
          keep_the_smaller(*kind, input, path, settings, held_private, result, log);
        }
      },
      input_times ? &*input_times : nullptr);
  if (settings.target_size > 0) {
    result.target_missed_by =
        result.new_size > settings.target_size ? result.new_size - settings.target_size : 0;
  }
  result.output = copy_name;
  result.success = true;
}

// Runs `body` for one file and turns its failure into the result's one line.
CompressionResult outcome_of(const LogCallback& log,
                             const std::function<void(CompressionResult& result)>& body) {
  CompressionResult result;
  const VipsFileScope vips_scope;
  // Warnings from before this file are not its own.
  take_library_messages();
  try {
    body(result);
  } catch (const std::exception& e) {
    result.success = false;
    result.kept_original = false;
    result.new_size = 0;
    result.output.reset();
    result.error = one_line_message(e.what());
  } catch (...) {
    result.success = false;
    result.kept_original = false;
    result.new_size = 0;
    result.output.reset();
    result.error = "unknown error";
  }
  const std::string warnings = take_library_messages();
  if (!warnings.empty() && log) log("   Image library warning: " + warnings);
  return result;
}

}  // namespace

CompressionResult compress_file(const std::string& input_file, const CompressSettings& settings,
                                const LogCallback& log, int threads) {
  return compress_file_to(input_file, output_path_for(input_file), settings, log, threads);
}

// The copy is as private as its input: readable by its owner alone until it takes its name, and
// given the input's access just before.
CompressionResult compress_file_to(const std::string& input_file, const std::string& output_file,
                                   const CompressSettings& settings, const LogCallback& log,
                                   int threads) {
  return outcome_of(log, [&](CompressionResult& result) {
    result.orig_size = file_size_of(input_file);
    if (names_the_input(input_file, output_file)) {
      throw std::runtime_error("The copy's path '" + output_file + "' is the input's own");
    }
    const HeldInput input(input_file);
    make_copy(
        input.source(), output_file, settings, log, threads,
        [&](const auto& route, const FileTimes* times) {
          PendingFile pending(output_file, input_file);
          write_copy(pending, output_file, route, [&] {
            if (times != nullptr) set_file_times(pending.temp_path(), *times);
            pending.commit();
          });
          return file_size_of(output_file);
        },
        result);
  });
}

CompressionResult compress_descriptors(const CopyDescriptors& files,
                                       const CompressSettings& settings, const LogCallback& log,
                                       int threads) {
  return outcome_of(log, [&](CompressionResult& result) {
    const ReadSource input = ReadSource::descriptor(files.input, files.input_name);
    result.orig_size = input.size();
    make_copy(
        input, files.copy_name, settings, log, threads,
        // The copy's file is its opener's, who gives it its dates.
        [&](const auto& route, const FileTimes*) {
          // The routes' own temporary files, and the copy until it is whole, stay in this
          // process's temporary folder.
          PendingFile pending(utf8_of(std::filesystem::temp_directory_path() / "copy"));
          std::uint64_t size = 0;
          write_copy(pending, files.copy_name, route, [&] {
            size = file_size_of(pending.temp_path());
            copy_into_descriptor(pending.temp_path(), files.copy, files.copy_name);
          });
          pending.discard();
          return size;
        },
        result);
  });
}

}  // namespace trelvo
