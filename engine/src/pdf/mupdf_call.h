// The one bridge between MuPDF's error handling and C++: a context owner, mupdf_call() which
// runs MuPDF calls under fz_try and turns a MuPDF error into MupdfError with MuPDF's own text,
// and owners for the reference-counted objects that MuPDF hands out.
//
// MuPDF reports errors with longjmp. Code that runs inside mupdf_call() is skipped by such a jump,
// so the callable passed to it must hold no C++ object with a destructor: it makes plain MuPDF
// calls on pointers and numbers and returns a pointer, a number or nothing.
#ifndef TRELVO_ENGINE_MUPDF_CALL_H_
#define TRELVO_ENGINE_MUPDF_CALL_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace trelvo {

namespace mupdf_detail {
struct MemoryBudget;
}  // namespace mupdf_detail

class MupdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What MuPDF may hold for one context at once: the document, the store of what it decoded, and
// an image's pixmaps and its decoders' buffers (a JBIG2 page, a fax image padded to its declared
// size). Beyond it an allocation fails once MuPDF has emptied its store, so an image whose data
// would decode to more fails with a message that says so instead of exhausting the worker.
inline constexpr std::size_t MUPDF_MEMORY_BUDGET = 640ull << 20;

// A MuPDF context for one thread's work, with MuPDF's own printing of errors and warnings off:
// errors reach the caller as MupdfError instead, and warnings are counted so that a caller can
// tell when MuPDF papered over damage (a truncated image padded with blank rows, say). Its
// allocations are bounded by MUPDF_MEMORY_BUDGET.
class MupdfContext {
 public:
  MupdfContext();
  // A context with a store of its own whose allocations count against the budget of `other`, so
  // that the contexts of one file hold no more than MUPDF_MEMORY_BUDGET together. Use it from the
  // thread that uses `other`.
  static MupdfContext sharing_budget_with(const MupdfContext& other);
  MupdfContext(const MupdfContext&) = delete;
  MupdfContext& operator=(const MupdfContext&) = delete;
  ~MupdfContext();

  fz_context* get() const { return ctx_; }

  // Starts a fresh count. MuPDF reports a warning that repeats the previous one only as a
  // repetition, so the previous one is forgotten here.
  void reset_warnings();
  int warning_count() const { return warnings_.count; }
  // The text of the latest warning since reset_warnings().
  std::string_view last_warning() const { return warnings_.last; }
  // Whether MUPDF_MEMORY_BUDGET refused an allocation during the latest mupdf_call() on a context
  // of this budget: a decoder that only warns about it (and pads what it could not decode) failed
  // for want of memory.
  bool memory_refused() const;

 private:
  explicit MupdfContext(std::shared_ptr<mupdf_detail::MemoryBudget> budget);

  struct Warnings {
    int count = 0;
    char last[256] = {};
  };
  static void on_warning(void* user, const char* message);

  // Declared before the context, which it allocates and frees.
  std::shared_ptr<mupdf_detail::MemoryBudget> budget_;
  fz_context* ctx_;
  Warnings warnings_;
};

namespace mupdf_detail {

using Thunk = void (*)(fz_context*, void*);

// Runs thunk(ctx, state) under fz_try; false after a MuPDF error. The setjmp lives here, so no
// caller's variable can be clobbered by the jump.
bool run_guarded(fz_context* ctx, Thunk thunk, void* state);

[[noreturn]] void throw_caught(fz_context* ctx);

}  // namespace mupdf_detail

// Runs f(ctx) under fz_try; a MuPDF error becomes MupdfError carrying MuPDF's message. Whether
// an error happened is decided in fz_catch, never by fz_caught(): MuPDF can report the code 0
// for a real failure.
template <class F>
auto mupdf_call(fz_context* ctx, F&& f) -> std::invoke_result_t<F&, fz_context*> {
  using Fn = std::remove_reference_t<F>;
  using Result = std::invoke_result_t<F&, fz_context*>;
  if constexpr (std::is_void_v<Result>) {
    const mupdf_detail::Thunk thunk = [](fz_context* c, void* state) {
      (*static_cast<Fn*>(state))(c);
    };
    if (!mupdf_detail::run_guarded(ctx, thunk, const_cast<void*>(static_cast<const void*>(&f)))) {
      mupdf_detail::throw_caught(ctx);
    }
  } else {
    static_assert(std::is_trivially_copyable_v<Result>,
                  "only plain values may cross a MuPDF error jump");
    struct State {
      Fn* f;
      Result result;
    };
    State state{&f, Result{}};
    const mupdf_detail::Thunk thunk = [](fz_context* c, void* s) {
      State* st = static_cast<State*>(s);
      st->result = (*st->f)(c);
    };
    if (!mupdf_detail::run_guarded(ctx, thunk, &state)) mupdf_detail::throw_caught(ctx);
    return state.result;
  }
}

// Owns one reference to a MuPDF object that is released with Drop(ctx, p). MuPDF's drop
// functions accept null and never raise.
template <class T, void (*Drop)(fz_context*, T*)>
class MupdfRef {
 public:
  MupdfRef() = default;
  MupdfRef(fz_context* ctx, T* p) : ctx_(ctx), p_(p) {}
  MupdfRef(MupdfRef&& other) noexcept : ctx_(other.ctx_), p_(std::exchange(other.p_, nullptr)) {}
  MupdfRef& operator=(MupdfRef&& other) noexcept {
    if (this != &other) {
      reset();
      ctx_ = other.ctx_;
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  MupdfRef(const MupdfRef&) = delete;
  MupdfRef& operator=(const MupdfRef&) = delete;
  ~MupdfRef() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_ != nullptr) Drop(ctx_, std::exchange(p_, nullptr));
  }

 private:
  fz_context* ctx_ = nullptr;
  T* p_ = nullptr;
};

using PdfDocumentRef = MupdfRef<pdf_document, pdf_drop_document>;
using PdfObjRef = MupdfRef<pdf_obj, pdf_drop_obj>;
using BufferRef = MupdfRef<fz_buffer, fz_drop_buffer>;
using ImageRef = MupdfRef<fz_image, fz_drop_image>;
using PixmapRef = MupdfRef<fz_pixmap, fz_drop_pixmap>;
using StreamRef = MupdfRef<fz_stream, fz_drop_stream>;
using OutputRef = MupdfRef<fz_output, fz_drop_output>;

// The message of a MuPDF call that failed because MUPDF_MEMORY_BUDGET refused an allocation.
std::string memory_refusal_message();

// Holds MuPDF's map of a document's pages while it lives, so that finding a page by its number
// takes constant time instead of a walk of the tree from its root. Nothing may change the page
// tree meanwhile. A tree that MuPDF cannot map, or a document of few pages, is walked as before.
class PageTreeHold {
 public:
  PageTreeHold(fz_context* ctx, pdf_document* doc);
  PageTreeHold(const PageTreeHold&) = delete;
  PageTreeHold& operator=(const PageTreeHold&) = delete;
  ~PageTreeHold();

 private:
  fz_context* ctx_;
  pdf_document* doc_;
  bool loaded_;
};

// A library's message as one line of a log: line breaks become "; ", trailing ones go.
std::string one_line(std::string_view text);

// An output that writes to `file`, which it neither owns nor closes; write errors raise MuPDF
// errors. Call it inside mupdf_call().
fz_output* new_file_output(fz_context* ctx, std::FILE* file);

// The bytes of a buffer; valid while the buffer lives and is not changed.
std::string_view buffer_bytes(fz_context* ctx, fz_buffer* buffer);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_MUPDF_CALL_H_
