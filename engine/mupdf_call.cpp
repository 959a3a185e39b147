/*
 * Joins MuPDF's C error handling, which jumps out with fz_throw, to C++ exceptions, which must not
 * cross its frames. run_guarded catches a MuPDF error and returns false; throw_caught then raises
 * the stored message as a MupdfError once the fz_try block has been left. MupdfContext keeps a
 * tally of warnings, and new_file_output lets MuPDF write into a FILE that stays its owner's to
 * close.
 */
#include "engine/mupdf_call.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/file_io.h"

namespace trelvo {
namespace {

void ignore_message(void*, const char*) {}

// Callbacks of new_file_output. They run inside MuPDF, where an error is raised with fz_throw.
void write_file_output(fz_context* ctx, void* state, const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, static_cast<std::FILE*>(state)) != size) {
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write output: %s", std::strerror(errno));
  }
}

void seek_file_output(fz_context* ctx, void* state, std::int64_t offset, int whence) {
  if (file_seek(static_cast<std::FILE*>(state), offset, whence) != 0)
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek in output: %s", std::strerror(errno));
}

std::int64_t tell_file_output(fz_context* ctx, void* state) {
  const std::int64_t position = file_tell(static_cast<std::FILE*>(state));
  if (position < 0)
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot tell output position: %s", std::strerror(errno));
  return position;
}

void close_file_output(fz_context* ctx, void* state) {
  // Only flushes, so that buffered write errors surface here while MuPDF can still report them;
  // the FILE stays open.
  if (std::fflush(static_cast<std::FILE*>(state)) != 0) {
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write output: %s", std::strerror(errno));
  }
}

}  // namespace

MupdfContext::MupdfContext() : ctx_(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT)) {
  if (ctx_ == nullptr) throw MupdfError("cannot create a MuPDF context");
  fz_set_error_callback(ctx_, ignore_message, nullptr);
  // MuPDF keeps the address of warnings_, so it must stay in place as long as the context lives.
  fz_set_warning_callback(ctx_, on_warning, &warnings_);
}

MupdfContext::~MupdfContext() { fz_drop_context(ctx_); }

void MupdfContext::reset_warnings() {
  // MuPDF holds back repeats of a warning and reports them at a flush; flushing first keeps them
  // out of the new tally.
  fz_flush_warnings(ctx_);
  warnings_ = Warnings{};
}

// Called from inside MuPDF: no allocation, nothing that can throw.
void MupdfContext::on_warning(void* user, const char* message) {
  Warnings* warnings = static_cast<Warnings*>(user);
  ++warnings->count;
  std::snprintf(warnings->last, sizeof warnings->last, "%s", message);
}

namespace mupdf_detail {

bool run_guarded(fz_context* ctx, Thunk thunk, void* state) {
  // An error jumps straight to fz_catch without running destructors, so a thunk must hold no C++
  // object needing one across a MuPDF call that can fail, and must let no exception out.
  fz_try(ctx) { thunk(ctx, state); }
  fz_catch(ctx) { return false; }
  return true;
}

void throw_caught(fz_context* ctx) {
  const char* message = fz_caught_message(ctx);
  throw MupdfError(one_line(message != nullptr ? message : ""));
}

}  // namespace mupdf_detail

PageTreeHold::PageTreeHold(fz_context* ctx, pdf_document* doc)
    : ctx_(ctx),
      doc_(doc),
      loaded_(mupdf_detail::run_guarded(
          ctx, [](fz_context* c, void* d) { pdf_load_page_tree(c, static_cast<pdf_document*>(d)); },
          doc)) {}

PageTreeHold::~PageTreeHold() {
  // A failed load is not reported, only remembered, so that a tree never loaded is not dropped.
  if (loaded_) pdf_drop_page_tree(ctx_, doc_);
}

std::string one_line(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      // A run of breaks gives one separator: "a\r\nb" becomes "a; b". Leading breaks add nothing,
      // and the loop below trims what trailing ones leave.
      if (!out.empty() && out.back() != ' ') out += "; ";
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  return out;
}

fz_output* new_file_output(fz_context* ctx, std::FILE* file) {
  // Size 0 means no MuPDF buffer, so writes go straight to stdio. This call can itself raise a
  // MuPDF error and belongs inside a guarded thunk.
  fz_output* out = fz_new_output(ctx, 0, file, write_file_output, close_file_output, nullptr);
  out->seek = seek_file_output;
  out->tell = tell_file_output;
  return out;
}

std::string_view buffer_bytes(fz_context* ctx, fz_buffer* buffer) {
  unsigned char* data = nullptr;
  const std::size_t size = fz_buffer_storage(ctx, buffer, &data);
  // The view borrows the buffer's storage and is valid only until the buffer is changed or
  // dropped.
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace trelvo
