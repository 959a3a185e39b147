#include "office/route.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "office/merged_media.h"
#include "office/ole_compound.h"
#include "office/package_parts.h"
#include "office/shown_pictures.h"
#include "office/strongest_deflate.h"
#include "office/zip_archive.h"
#include "picture/fitted_pictures.h"
#include "picture/photo_measure.h"
#include "picture/picture.h"
#include "picture/picture_encoders.h"
#include "picture/picture_fitting.h"
#include "picture/picture_header.h"
#include "picture/picture_jobs.h"
#include "picture/pixel_steps.h"
#include "picture/private_segments.h"
#include "picture/shown_size.h"
#include "platform/file_io.h"
#include "platform/size_text.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"
#include "trelvo/engine/photo_rule.h"

namespace trelvo {
namespace {

// Far beyond any picture worth re-encoding; a media entry claiming more would only exhaust
// memory, since a picture is decoded from a whole copy of its bytes, held beside them.
constexpr std::uint64_t MAX_MEDIA_ENTRY_BYTES = 256ull * 1024 * 1024;
// Under deep, a part is coded anew whole in memory; a larger one is streamed across as without.
constexpr std::uint64_t MAX_REDEFLATED_BYTES = 64ull * 1024 * 1024;

std::string base_name(const std::string& entry_name) {
  const std::size_t slash = entry_name.rfind('/');
  return slash == std::string::npos ? entry_name : entry_name.substr(slash + 1);
}

std::string picture_line(const std::string& entry_name, std::uint64_t before, std::uint64_t after) {
  return "    -> " + base_name(entry_name) + ": reduced " +
         percent_text(percent_reduced(before, after)) + "%";
}

std::string kept_line(const std::string& entry_name, std::uint64_t before, std::uint64_t after,
                      bool stripped) {
  return "    -> " + base_name(entry_name) + ": kept as stored" +
         (stripped ? " without its private metadata" : "") + " (re-encoded " + format_size(after) +
         ", not smaller than " + format_size(before) + ")";
}

std::string shown_fit_line(std::size_t fitted, int dpi) {
  return "   Fitted " + std::to_string(fitted) + " picture(s) to the size they are shown at, " +
         std::to_string(dpi) + " dpi";
}

std::string reason_of(const std::exception& e) {
  const std::string text = e.what();
  return text.empty() ? "the image library gave no reason" : text;
}

struct Reencoded {
  std::string bytes;
  bool fitted_to_shown = false;  // the size it is shown at gave a smaller size than the limit
  // With convert_photos, when `bytes` are the JPEG of a PNG photo: the PNG it would be otherwise.
  std::string png;
};

// With convert_photos, a PNG's JPEG, when the picture is an opaque photo whose JPEG at `quality`
// takes under PHOTO_RULE's share of the smaller of its PNG copy and its stored bytes.
std::optional<std::string> photo_jpeg(const Picture& fitted, int quality, std::uint64_t png_bytes) {
  const std::optional<Picture> photo = opaque_photo(fitted);
  if (!photo) return std::nullopt;
  std::string jpeg = encode_jpeg(*photo, quality);
  if (jpeg.size() * 100 >= png_bytes * PHOTO_RULE.most_jpeg_percent) return std::nullopt;
  return jpeg;
}

// The kind comes from the name alone: a PNG inside a .jpg entry goes to the JPEG encoder, which
// refuses it if it has alpha.
// With `kept`, the fitted pixels of an earlier pass over the entry `index` serve. Opening reads
// only the header, which gives the size the shown size is weighed against.
Reencoded recompressed_picture(std::string_view data, bool jpeg, const CompressSettings& settings,
                               std::optional<ShownSize> shown, FittedPictures* kept,
                               std::size_t index) {
  const Picture opened = Picture::open_memory(data);
  const int shown_limit =
      shown ? shown_size_limit(opened.width(), opened.height(), *shown, settings.fit_dpi) : 0;
  const int limit = tighter_limit(settings.max_size, shown_limit);
  const auto decoded = [&] { return opened.keeping(settings); };
  Picture fitted =
      kept ? kept->fitted(index, limit, data.size(), decoded) : resize_if_needed(decoded(), limit);
  // Both encoders read the pixels, which a picture read in sequence gives once.
  const bool photo_candidate = settings.convert_photos && !jpeg;
  if (photo_candidate) fitted = held_in_memory(fitted);
  Reencoded out;
  out.fitted_to_shown = shown_limit > 0 && limit == shown_limit &&
                        fit_size(opened.width(), opened.height(), settings.max_size) !=
                            FitSize{fitted.width(), fitted.height()};
  out.bytes = jpeg ? encode_jpeg(fitted, settings.quality)
                   : encode_png(fitted, data.size(), settings.max_size);
  if (photo_candidate) {
    const std::uint64_t png_bytes = std::min<std::uint64_t>(out.bytes.size(), data.size());
    if (std::optional<std::string> photo = photo_jpeg(fitted, settings.quality, png_bytes)) {
      out.png = std::move(out.bytes);
      out.bytes = std::move(*photo);
    }
  }
  return out;
}

// What a picture's bytes hold while it waits and is decoded: the entry's data, and the copy
// that the decoder reads.
std::uint64_t held_bytes(std::uint64_t size) { return 2 * size; }

// What re-encoding a picture of `size` bytes may hold, its bytes included, from their header;
// as much as the whole read-ahead window allows when it tells nothing.
std::uint64_t reencoding_bytes(std::uint64_t size, std::optional<std::uint64_t> estimate) {
  const std::uint64_t budget = picture_jobs_memory_budget();
  return held_bytes(size) + std::min(budget, estimate.value_or(budget));
}

// Enough of a picture's first bytes for its header, JPEG's metadata segments included.
constexpr std::size_t HEAD_BYTES = 128 * 1024;

// A media entry read ahead of its turn: its header, and its data whole or only their first
// bytes, the rest being read by the job that re-encodes it, so that the pictures start as soon
// as their headers are read and the entries are inflated side by side. A failure to read it is
// kept for its turn, so that the entries before it are written and logged exactly as without
// reading ahead.
struct MediaRead {
  ZipEntryHeader header;                    // with its local extra field
  std::shared_ptr<const std::string> data;  // null when only the head was read
  std::optional<std::uint64_t> estimate;    // from the header, of what re-encoding holds
  std::exception_ptr failure;
};

MediaRead read_media(ZipReader& reader, std::size_t index, int max_size) {
  MediaRead read;
  try {
    ZipEntryReader entry = reader.open(index);
    read.header = entry.header();
    if (read.header.uncompressed_size > MAX_MEDIA_ENTRY_BYTES) {
      throw std::runtime_error(
          "Picture " + quoted_entry_name(read.header.name) +
          " is too large to re-encode: " + std::to_string(read.header.uncompressed_size) +
          " bytes uncompressed, over the limit of " + std::to_string(MAX_MEDIA_ENTRY_BYTES) +
          " bytes");
    }
    if (read.header.uncompressed_size > HEAD_BYTES) {
      std::string head(HEAD_BYTES, '\0');
      std::size_t got = 0;
      while (got < head.size()) {
        const std::size_t n = entry.read(head.data() + got, head.size() - got);
        if (n == 0) break;
        got += n;
      }
      head.resize(got);
      read.estimate = reencoding_bytes_estimate_from_head(head, max_size);
      if (read.estimate) return read;
      // A header past the head: the whole entry is read here, as the estimate needs it.
      std::string rest = entry.read_all();
      head += rest;
      read.data = std::make_shared<const std::string>(std::move(head));
    } else {
      read.data = std::make_shared<const std::string>(entry.read_all());
    }
    read.estimate = reencoding_bytes_estimate(*read.data, max_size);
  } catch (...) {
    read.failure = std::current_exception();
  }
  return read;
}

// What a job gives back: the picture re-encoded, the entry's data where they are kept as a
// stand-in, or the failure to read the data, which is the entry's own and no re-encoding's.
struct MediaJob {
  Reencoded after;
  std::shared_ptr<const std::string> stored;
  std::exception_ptr read_failure;
};

// Reads the media entries ahead of the writer and hands them to the jobs as the window allows;
// takes back the re-encoded pictures in entry order.
class MediaPipeline {
 public:
  MediaPipeline(const ReadSource& input, ZipReader& reader, std::vector<std::size_t> media,
                const CompressSettings& settings, std::unordered_map<std::string, ShownSize> shown,
                int threads, FittedPictures* kept)
      : input_(input),
        reader_(reader),
        media_(std::move(media)),
        settings_(settings),
        shown_(std::move(shown)),
        kept_(kept),
        jobs_(threads, media_.size()) {}

  // Reads and hands over what fits; call only while no entry of the reader is open.
  void read_ahead() {
    while (!failed_ && next_ < media_.size()) {
      // An entry is read only once its bytes fit beside the jobs in flight, since a picture's
      // data may be far larger than its pixels (padding behind the image's end, say).
      const std::uint64_t size = reader_.entries()[media_[next_]].uncompressed_size;
      if (!staged_ && !jobs_.has_room(held_bytes(size))) return;
      if (!staged_) staged_ = read_media(reader_, media_[next_], settings_.max_size);
      if (staged_->failure) {
        failed_ = true;
      } else {
        const std::uint64_t estimate = reencoding_bytes(size, staged_->estimate);
        if (!jobs_.has_room(estimate)) return;
        const auto use = shown_.find(staged_->header.name);
        // What stays once the picture is re-encoded: its new bytes, about as many as it had,
        // and with never_larger the stored ones as well.
        const std::uint64_t kept_bytes = settings_.never_larger ? held_bytes(size) : size;
        jobs_.submit(
            [&input = input_, data = std::move(staged_->data),
             jpeg = is_jpeg_name(staged_->header.name), settings = settings_,
             shown = use == shown_.end() ? std::nullopt : std::optional<ShownSize>(use->second),
             kept = kept_, index = media_[next_]] {
              MediaJob job;
              job.stored = data;
              if (!job.stored) {
                try {
                  ZipReader own(input);
                  job.stored = std::make_shared<const std::string>(own.open(index).read_all());
                } catch (...) {
                  job.read_failure = std::current_exception();
                  return job;
                }
              }
              job.after = recompressed_picture(*job.stored, jpeg, settings, shown, kept, index);
              // Never larger: the stored bytes are written back when the new ones are not
              // smaller.
              if (!settings.never_larger) job.stored.reset();
              return job;
            },
            estimate, kept_bytes);
      }
      reads_.push_back(std::move(*staged_));
      staged_.reset();
      ++next_;
    }
  }

  struct Done {
    ZipEntryHeader header;
    std::uint64_t before;
    Reencoded after;
    std::shared_ptr<const std::string> stored;  // held only with never_larger
  };

  // The next media entry in order, re-encoded; throws its failure.
  Done take() {
    read_ahead();
    MediaRead read = std::move(reads_.front());
    reads_.pop_front();
    if (read.failure) std::rethrow_exception(read.failure);
    const std::uint64_t before = read.header.uncompressed_size;
    Done done{std::move(read.header), before, {}, nullptr};
    MediaJob job;
    try {
      // Pictures read while the oldest runs start at once, in the room that others left.
      job = jobs_.take([this] { read_ahead(); });
    } catch (const std::exception& e) {
      throw ImageError("Picture " + quoted_entry_name(done.header.name) +
                       " cannot be re-encoded: " + reason_of(e));
    }
    if (job.read_failure) std::rethrow_exception(job.read_failure);
    done.after = std::move(job.after);
    done.stored = std::move(job.stored);
    return done;
  }

 private:
  const ReadSource& input_;
  ZipReader& reader_;
  const std::vector<std::size_t> media_;
  const CompressSettings settings_;
  // The shown sizes of the pictures whose every use is known, by entry name.
  const std::unordered_map<std::string, ShownSize> shown_;
  FittedPictures* const kept_;
  std::size_t next_ = 0;             // the first media entry not yet read
  bool failed_ = false;              // a read failed: nothing after it is read
  std::optional<MediaRead> staged_;  // read, waiting for room in the window
  std::deque<MediaRead> reads_;      // read and handed over (or failed), not yet taken
  OrderedJobs<MediaJob> jobs_;
};

// With never_larger, what may stand in for a picture whose new bytes are not smaller: its stored
// bytes, without their private segments when strip_private is on.
struct StandIn {
  // Null when nothing can: the stored bytes are not held, or their metadata cannot be removed.
  std::shared_ptr<const std::string> bytes;
  bool held_private = false;  // the stored bytes held private metadata, or may have
};

StandIn stand_in_for(const std::shared_ptr<const std::string>& stored, bool strip_private) {
  if (!stored || !strip_private) return {stored, false};
  try {
    std::optional<std::string> stripped = without_private_segments(*stored);
    if (!stripped) return {stored, false};
    return {std::make_shared<const std::string>(std::move(*stripped)), true};
  } catch (const ImageError&) {
    return {nullptr, true};
  }
}

// A picture as the copy holds it: its new bytes, or with never_larger its stored ones when these
// are not larger; logs which.
struct ChosenPicture {
  ZipEntryHeader header;
  std::string data;
  bool fitted_to_shown = false;
  bool to_jpeg = false;  // `data` are the JPEG of a PNG photo
  std::string line;      // what the log says of it
};

ChosenPicture chosen_picture(const MediaPipeline::Done& done, const RouteRequest& request) {
  const StandIn stand_in = stand_in_for(done.stored, request.settings.strip_private);
  if (stand_in.held_private && request.held_private) *request.held_private = true;
  const std::uint64_t after = done.after.bytes.size();
  const bool keep = stand_in.bytes && after >= stand_in.bytes->size();
  std::string line =
      keep ? kept_line(done.header.name, stand_in.bytes->size(), after, stand_in.held_private)
           : picture_line(done.header.name, done.before, after);
  if (done.stored && !stand_in.bytes && after >= done.before) {
    line +=
        ", re-encoded since its stored bytes hold metadata that cannot be removed "
        "otherwise";
  }
  return {done.header, keep ? *stand_in.bytes : done.after.bytes,
          !keep && done.after.fitted_to_shown, !keep && !done.after.png.empty(), std::move(line)};
}

std::string removed_media_line(const MediaPlan& plan) {
  return "   Removed " + std::to_string(plan.merged) + " picture(s) equal to another and " +
         std::to_string(plan.unreferenced) + " that nothing shows";
}

// Office keeps a package that has a password as an encrypted stream inside an OLE compound file,
// which the ZIP reader would only call "not a ZIP archive".
void refuse_compound_file(const ReadSource& input) {
  const std::string& input_path = input.name();
  if (!is_ole_compound_file(input.head(8))) return;
  if (ole_directory_lists(input, u"EncryptedPackage")) {
    throw std::runtime_error("'" + input_path +
                             "' is password-protected: remove the password in its Office "
                             "program, save it, and try again");
  }
  throw std::runtime_error("'" + input_path +
                           "' is a binary Office document (an OLE compound file), not an Office "
                           "Open XML package: save it in its Office program as .docx, .xlsx or "
                           ".pptx and try again");
}

}  // namespace

void compress_office(const RouteRequest& request) {
  const FileKind* found = kind_of_path(request.input.name());
  if (found == nullptr || found->route != Route::kOffice) throw std::logic_error("not a package");
  const FileKind& kind = *found;
  const LogCallback& log = request.log;
  refuse_compound_file(request.input);
  ZipReader reader(request.input);
  const std::vector<ZipEntryHeader>& entries = reader.entries();

  std::vector<bool> is_media(entries.size());
  std::size_t media_count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    is_media[i] = is_media_entry(entries[i].name, kind.media_prefix);
    if (is_media[i]) ++media_count;
  }
  if (media_count > 0 && log) {
    log("   Found " + std::to_string(media_count) + " image(s), optimizing...");
  }

  std::vector<std::size_t> media;
  std::unordered_set<std::string> media_names;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!is_media[i]) continue;
    media.push_back(i);
    media_names.insert(entries[i].name);
  }
  const int fit_dpi = request.settings.fit_dpi;
  std::unordered_map<std::string, ShownSize> shown;
  if (fit_dpi > 0 && media_count > 0) shown = shown_picture_sizes(reader, media_names);
  MediaPipeline pictures(request.input, reader, std::move(media), request.settings,
                         std::move(shown), request.threads, request.fitted);
  std::size_t fitted_to_shown = 0;

  const auto counted = [&](ChosenPicture chosen) {
    if (chosen.fitted_to_shown) ++fitted_to_shown;
    return chosen;
  };

  // Under deep and convert_photos, every picture is re-encoded before the first entry is
  // written, since the relationships and content types that name merged or renamed ones may come
  // before them.
  std::vector<ChosenPicture> chosen;
  MediaPlan plan;
  if ((request.settings.deep || request.settings.convert_photos) && media_count > 0) {
    // A photo's re-encoding is held until its JPEG name is known, as it may stay a PNG.
    std::vector<std::optional<MediaPipeline::Done>> done;
    for (std::size_t i = 0; i < media_count; ++i) {
      done.push_back(pictures.take());
      chosen.push_back(chosen_picture(*done.back(), request));
      if (!chosen.back().to_jpeg) done.back().reset();
    }
    std::vector<MediaPicture> final_bytes;
    for (const ChosenPicture& picture : chosen) {
      final_bytes.push_back({picture.header.name, picture.data, picture.to_jpeg});
    }
    plan = plan_media(reader, final_bytes, request.settings.deep).value_or(MediaPlan{});
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const std::string& name = chosen[k].header.name;
      if (const auto renamed = plan.renamed.find(name); renamed != plan.renamed.end()) {
        chosen[k].line += ", now the JPEG " + base_name(renamed->second);
      } else if (chosen[k].to_jpeg && !plan.removed.contains(name)) {
        // Without a plan, no relationship could follow a new name: the photo stays a PNG.
        done[k]->after.bytes = std::move(done[k]->after.png);
        done[k]->after.png.clear();
        chosen[k] = chosen_picture(*done[k], request);
      }
      chosen[k] = counted(std::move(chosen[k]));
      if (log) log(chosen[k].line);
    }
    if (log && !plan.removed.empty()) log(removed_media_line(plan));
  }

  ZipWriter writer(request.output);
  std::size_t next_chosen = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (is_media[i]) {
      ChosenPicture picture;
      if (chosen.empty()) {
        picture = counted(chosen_picture(pictures.take(), request));
        if (log) log(picture.line);
      } else {
        picture = std::move(chosen[next_chosen++]);
      }
      if (plan.removed.contains(picture.header.name)) continue;
      if (const auto renamed = plan.renamed.find(picture.header.name);
          renamed != plan.renamed.end()) {
        // Extra fields may repeat the old name (Info-ZIP's Unicode path) and hold nothing a
        // reader needs.
        picture.header.name = renamed->second;
        picture.header.local_extra.clear();
        picture.header.central_extra.clear();
      }
      writer.begin_entry(picture.header, picture.data.size());
      writer.write(picture.data);
      writer.end_entry();
      if (request.picture_bytes) *request.picture_bytes += picture.data.size();
      continue;
    }
    pictures.read_ahead();
    ZipEntryHeader header;
    std::optional<std::string> data;  // what the part holds, when it is not streamed across
    bool unchanged = true;
    {
      ZipEntryReader entry = reader.open(i);
      header = entry.header();
      const PersonalFields* personal =
          request.settings.strip_private ? personal_fields_of(header.name) : nullptr;
      if (const auto planned = plan.edited.find(header.name); planned != plan.edited.end()) {
        // Parts that name people are not relationships parts nor the content types.
        entry.read_all();
        data = planned->second;
        unchanged = false;
      } else if (personal != nullptr) {
        data = without_personal_fields(entry, *personal, request.held_private);
        unchanged = false;
      } else if (request.settings.deep && header.method == ZIP_DEFLATED &&
                 header.uncompressed_size <= MAX_REDEFLATED_BYTES) {
        data = entry.read_all();
      } else {
        writer.begin_entry(header, header.uncompressed_size);
        copy_entry_data(entry, writer);
        writer.end_entry();
        continue;
      }
    }
    if (request.settings.deep && header.method == ZIP_DEFLATED) {
      const std::uint64_t than =
          unchanged ? header.compressed_size : std::numeric_limits<std::uint64_t>::max();
      if (const auto deflated = strongest_deflate(*data, than)) {
        writer.write_deflated_entry(header, *deflated, data->size(), crc32_of(*data));
        continue;
      }
      // Not smaller than as stored: kept as it was.
      if (unchanged) {
        copy_stored_entry(reader, i, writer);
        continue;
      }
    }
    writer.begin_entry(header, data->size());
    writer.write(*data);
    writer.end_entry();
  }
  if (fit_dpi > 0 && media_count > 0 && log) log(shown_fit_line(fitted_to_shown, fit_dpi));
  writer.close();
  reader.close();
}

}  // namespace trelvo
