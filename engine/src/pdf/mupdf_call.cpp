#include "pdf/mupdf_call.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "pdf/jpeg_messages.h"
#include "platform/file_io.h"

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
  if (std::fflush(static_cast<std::FILE*>(state)) != 0) {
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write output: %s", std::strerror(errno));
  }
}

}  // namespace

namespace mupdf_detail {

// Every block carries its size in front of it, so that a reallocation or a free knows what it
// gives back. Called from inside MuPDF, possibly on the threads of its decoders: no exceptions.
struct MemoryBudget {
  std::atomic<std::size_t> held{0};
  // Set when a block was refused; cleared as each guarded call begins.
  std::atomic<bool> refused{false};

  static constexpr std::size_t HEADER = alignof(std::max_align_t);

  bool take(std::size_t size) {
    std::size_t now = held.load();
    do {
      if (size > MUPDF_MEMORY_BUDGET - now) {
        refused = true;
        return false;
      }
    } while (!held.compare_exchange_weak(now, now + size));
    return true;
  }
  void give(std::size_t size) { held -= size; }

  static std::size_t& size_of(void* block) {
    return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - HEADER);
  }

  static void* allocate(void* user, std::size_t size) {
    auto* budget = static_cast<MemoryBudget*>(user);
    if (!budget->take(size)) return nullptr;
    char* base = static_cast<char*>(std::malloc(size + HEADER));
    if (base == nullptr) {
      budget->give(size);
      return nullptr;
    }
    *reinterpret_cast<std::size_t*>(base) = size;
    return base + HEADER;
  }

  static void* reallocate(void* user, void* old, std::size_t size) {
    if (old == nullptr) return allocate(user, size);
    auto* budget = static_cast<MemoryBudget*>(user);
    const std::size_t was = size_of(old);
    if (size > was && !budget->take(size - was)) return nullptr;
    char* base = static_cast<char*>(std::realloc(static_cast<char*>(old) - HEADER, size + HEADER));
    if (base == nullptr) {
      if (size > was) budget->give(size - was);
      return nullptr;
    }
    if (size < was) budget->give(was - size);
    *reinterpret_cast<std::size_t*>(base) = size;
    return base + HEADER;
  }

  static void release(void* user, void* block) {
    if (block == nullptr) return;
    static_cast<MemoryBudget*>(user)->give(size_of(block));
    std::free(static_cast<char*>(block) - HEADER);
  }
};

}  // namespace mupdf_detail

namespace {

fz_context* new_context(mupdf_detail::MemoryBudget* budget) {
  route_jpeg_messages_to_file_log();
  const fz_alloc_context alloc{budget, mupdf_detail::MemoryBudget::allocate,
                               mupdf_detail::MemoryBudget::reallocate,
                               mupdf_detail::MemoryBudget::release};
  return fz_new_context(&alloc, nullptr, FZ_STORE_DEFAULT);
}

}  // namespace

MupdfContext::MupdfContext() : MupdfContext(std::make_shared<mupdf_detail::MemoryBudget>()) {}

MupdfContext MupdfContext::sharing_budget_with(const MupdfContext& other) {
  return MupdfContext(other.budget_);
}

MupdfContext::MupdfContext(std::shared_ptr<mupdf_detail::MemoryBudget> budget)
    : budget_(std::move(budget)), ctx_(new_context(budget_.get())) {
  if (ctx_ == nullptr) throw MupdfError("cannot create a MuPDF context");
  fz_set_error_callback(ctx_, ignore_message, nullptr);
  fz_set_warning_callback(ctx_, on_warning, &warnings_);
}

MupdfContext::~MupdfContext() { fz_drop_context(ctx_); }

bool MupdfContext::memory_refused() const { return budget_->refused; }

std::string memory_refusal_message() {
  return "decoding it needs more than the " + std::to_string(MUPDF_MEMORY_BUDGET >> 20) +
         " MiB of memory that the PDF library may hold";
}

void MupdfContext::reset_warnings() {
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
  static_cast<MemoryBudget*>(ctx->alloc.user)->refused = false;
  fz_try(ctx) { thunk(ctx, state); }
  fz_catch(ctx) { return false; }
  return true;
}

void throw_caught(fz_context* ctx) {
  if (static_cast<MemoryBudget*>(ctx->alloc.user)->refused) {
    throw MupdfError(memory_refusal_message());
  }
  const char* message = fz_caught_message(ctx);
  throw MupdfError(one_line(message != nullptr ? message : ""));
}

}  // namespace mupdf_detail

namespace {

// MuPDF 1.21 keeps the page dictionaries that are looked up while the map is held after the map
// is dropped, and with it the document's objects they reach: a program of MuPDF's calls alone
// (load the tree, pdf_lookup_page_obj, drop the tree, drop the document) leaks them. A walk from
// the root costs little in a document of fewer pages than this, so only larger ones pay that.
constexpr int MAPPED_FROM_PAGES = 1000;

bool load_page_tree(fz_context* ctx, pdf_document* doc) {
  struct Counting {
    pdf_document* doc;
    int pages;
  } counting{doc, 0};
  const bool counted = mupdf_detail::run_guarded(
      ctx,
      [](fz_context* c, void* state) {
        auto* counting_state = static_cast<Counting*>(state);
        counting_state->pages = pdf_count_pages(c, counting_state->doc);
      },
      &counting);
  if (!counted || counting.pages < MAPPED_FROM_PAGES) return false;
  return mupdf_detail::run_guarded(
      ctx, [](fz_context* c, void* d) { pdf_load_page_tree(c, static_cast<pdf_document*>(d)); },
      doc);
}

}  // namespace

PageTreeHold::PageTreeHold(fz_context* ctx, pdf_document* doc)
    : ctx_(ctx), doc_(doc), loaded_(load_page_tree(ctx, doc)) {}

PageTreeHold::~PageTreeHold() {
  if (loaded_) pdf_drop_page_tree(ctx_, doc_);
}

std::string one_line(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += "; ";
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  return out;
}

fz_output* new_file_output(fz_context* ctx, std::FILE* file) {
  fz_output* out = fz_new_output(ctx, 0, file, write_file_output, close_file_output, nullptr);
  out->seek = seek_file_output;
  out->tell = tell_file_output;
  return out;
}

std::string_view buffer_bytes(fz_context* ctx, fz_buffer* buffer) {
  unsigned char* data = nullptr;
  const std::size_t size = fz_buffer_storage(ctx, buffer, &data);
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace trelvo
