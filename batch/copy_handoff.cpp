/*
 * Holds one file's input and temporary copy open around its worker's run, then decides whether the
 * copy may take its name. The constructor opens both, descriptors() or target() tells the worker
 * where to work, depending on the platform, and deliver() comes last. An exception in deliver()'s
 * checks, dating or move becomes a failed result instead of reaching the caller.
 */
#include "batch/copy_handoff.h"

#include <stdexcept>

#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {
namespace {

// What the signature check reads of a copy.
constexpr std::size_t HEAD_BYTES = 1024;

bool descriptors_handed_on() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

CompressionResult failed(CompressionResult result, std::string error) {
  result.success = false;
  result.kept_original = false;
  result.new_size = 0;
  result.output.reset();
  result.error = std::move(error);
  return result;
}

}  // namespace

CopyHandoff::CopyHandoff(const std::string& input, const std::string& copy, bool keep_dates)
    : copy_(copy) {
  // In the order the engine meets them, so that a file fails in the same words.
  file_size_of(input);
  input_ = std::make_unique<HeldInput>(input);
  // Stays empty where no descriptors are handed on, so deliver() never sets dates through a
  // copy_fd_ of -1.
  if (keep_dates && descriptors_handed_on()) times_ = input_->source().times();
  pending_ = std::make_unique<PendingFile>(copy, input);
  if (descriptors_handed_on()) copy_fd_ = open_for_handing_on(pending_->temp_path());
}

CopyHandoff::~CopyHandoff() {
  if (copy_fd_ >= 0) close_descriptor(copy_fd_);
}

std::vector<int> CopyHandoff::descriptors() const {
  if (!descriptors_handed_on()) return {};
  return {input_->source().descriptor(), copy_fd_};
}

std::string CopyHandoff::target() const {
  return descriptors_handed_on() ? std::string() : pending_->temp_path();
}

CompressionResult CopyHandoff::deliver(CompressionResult result) {
  if (!result.success) return result;
  try {
    // Read through the batch's own descriptor where there is one, never by a name.
    const ReadSource made =
        copy_fd_ >= 0 ? ReadSource::descriptor(copy_fd_, copy_) : ReadSource(pending_->temp_path());
    const std::uint64_t size = made.size();
    if (size != result.new_size) {
      return failed(std::move(result),
                    "The copy that was written is not the size its worker "
                    "reported, so it was not kept");
    }
    const FileKind* kind = kind_of_path(copy_);
    // A path of no known kind is judged by its size alone.
    if (kind != nullptr && !opens_as_copy_of(*kind, made.head(HEAD_BYTES))) {
      return failed(std::move(result),
                    "The copy that was written does not begin as a copy of its kind (" +
                        std::string(kind->label) + ") does, so it was not kept");
    }
    // Dates go on before the move: if setting them throws, commit() is not reached and the copy
    // does not take its name.
    if (times_) set_descriptor_times(copy_fd_, copy_, *times_);
    pending_->commit();
    result.output = copy_;
    return result;
  } catch (const std::exception& e) {
    return failed(std::move(result), e.what());
  }
}

}  // namespace trelvo
