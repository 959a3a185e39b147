#include "pdf/document_io.h"

#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "pdf/qpdf_call.h"

namespace trelvo {

namespace {

// A document that opens only with a password, which the route never has.
class NeedsPassword : public std::runtime_error {
 public:
  NeedsPassword() : std::runtime_error("This PDF needs a password to open, and Trelvo has none") {}
};

}  // namespace

OpenDocument open_document(fz_context* ctx, const ReadSource& file) {
  OpenDocument open;
  open.file = file.open();
  open.stream = StreamRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                            return fz_open_file_ptr_no_close(c, open.file.get());
                          }));
  open.doc = PdfDocumentRef(ctx, mupdf_call(ctx, [&](fz_context* c) {
                              return pdf_open_document_with_stream(c, open.stream.get());
                            }));
  if (mupdf_call(ctx, [&](fz_context* c) { return pdf_needs_password(c, open.doc.get()); })) {
    throw NeedsPassword();
  }
  open.pages = mupdf_call(ctx, [&](fz_context* c) { return pdf_count_pages(c, open.doc.get()); });
  open.repaired =
      mupdf_call(ctx, [&](fz_context* c) { return pdf_was_repaired(c, open.doc.get()); }) != 0;
  return open;
}

namespace {

// Whether any entry of the page tree is a page dictionary at all. A tree whose entries are
// missing objects, numbers or streams gives pages that no reader draws anything on.
bool has_page_object(fz_context* ctx, pdf_document* doc, int pages) {
  const PageTreeHold tree(ctx, doc);
  for (int i = 0; i < pages; ++i) {
    try {
      if (mupdf_call(ctx, [&](fz_context* c) {
            pdf_obj* page = pdf_lookup_page_obj(c, doc, i);
            return pdf_is_dict(c, page) && !pdf_is_stream(c, page);
          })) {
        return true;
      }
    } catch (const MupdfError&) {
      // A page that cannot be found is no page; the others may be.
    }
  }
  return false;
}

}  // namespace

Input open_input(fz_context* ctx, const ReadSource& input_file, const std::string& output_file) {
  Input input;
  std::string qpdf_message;
  try {
    input.reference_pages = qpdf_page_count(input_file);
    input.encryption_known = true;
  } catch (const QpdfError& e) {
    qpdf_message = e.what();
  }
  std::string mupdf_message;
  bool opened = false;
  try {
    input.open = open_document(ctx, input_file);
    opened = true;
  } catch (const MupdfError& e) {
    mupdf_message = e.what();
  }
  // qpdf's count is the reference; MuPDF's may be short of it or taken from a wrong /Count.
  const auto rank = [&](const OpenDocument& open) {
    return std::pair(open.pages == input.reference_pages ? 2 : (open.repaired ? 0 : 1), open.pages);
  };
  // A file MuPDF repairs is still read as MuPDF reads it when it finds qpdf's pages: qpdf's
  // reconstruction of a damaged file may take another revision of its objects than the one
  // that readers show.
  const bool doubtful = !opened || input.open.pages != input.reference_pages;
  if (doubtful && input.reference_pages > 0) {
    input.rebuilt = std::make_unique<PendingFile>(output_file);
    // qpdf rebuilds MuPDF's reading of the file first, which keeps the revision of its objects
    // that MuPDF and Ghostscript show, and the file itself when that does not give its pages.
    std::unique_ptr<PendingFile> mupdf_written;
    std::vector<ReadSource> sources;
    if (opened) {
      try {
        mupdf_written = std::make_unique<PendingFile>(output_file);
        write_document(ctx, input.open.doc.get(), mupdf_written->temp_path());
        sources.push_back(mupdf_written->temp_path());
      } catch (const std::runtime_error&) {
        // MuPDF cannot write what it read; qpdf reads the file itself.
      }
    }
    sources.push_back(input_file);
    bool better = false;
    for (const ReadSource& source : sources) {
      try {
        qpdf_rebuild(source, input.rebuilt->temp_path());
        OpenDocument again = open_document(ctx, input.rebuilt->temp_path());
        better = !opened || rank(again) > rank(input.open);
        if (better) {
          input.open.close();
          input.open = std::move(again);
          opened = true;
          break;
        }
      } catch (const NeedsPassword&) {
        throw;
      } catch (const std::runtime_error&) {
        // This rebuild did not help; the next one, or MuPDF's own reading, is what there is.
      }
    }
    if (!better) input.rebuilt.reset();
  }
  if (!opened || input.open.pages == 0) {
    const std::string& why = !mupdf_message.empty() ? mupdf_message : qpdf_message;
    throw std::runtime_error("This PDF cannot be read, not even after rebuilding its structure" +
                             (why.empty() ? std::string() : ": " + why));
  }
  if (input.open.pages < input.reference_pages) {
    throw std::runtime_error("Only " + std::to_string(input.open.pages) + " of the " +
                             std::to_string(input.reference_pages) +
                             " pages of this PDF can be read, so no copy is made");
  }
  if (input.reference_pages >= 0 && input.open.pages > input.reference_pages) {
    throw std::runtime_error("This PDF's page tree claims " + std::to_string(input.open.pages) +
                             " pages where " + std::to_string(input.reference_pages) +
                             " can be found, so no copy is made");
  }
  if (!has_page_object(ctx, input.open.doc.get(), input.open.pages)) {
    throw std::runtime_error(
        "No page of this PDF can be shown: its page tree lists no page objects, so no copy is "
        "made");
  }
  return input;
}

void write_document(fz_context* ctx, pdf_document* doc, const std::string& path) {
  UniqueFile file = open_file(path, "wb");
  {
    OutputRef out(ctx,
                  mupdf_call(ctx, [&](fz_context* c) { return new_file_output(c, file.get()); }));
    pdf_write_options options = pdf_default_write_options;
    // Collects and renumbers. MuPDF's own merging of duplicates (levels 3 and 4) compares every
    // pair of objects, which takes minutes on a large file; merge_duplicate_objects does it.
    options.do_garbage = 2;
    options.do_compress = 1;
    options.do_encrypt = PDF_ENCRYPT_NONE;
    mupdf_call(ctx, [&](fz_context* c) {
      pdf_write_document(c, doc, out.get(), &options);
      fz_close_output(c, out.get());
    });
  }
  if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0 ||
      std::fclose(file.release()) != 0) {
    throw std::runtime_error("Cannot save the copy: the disk refused the data");
  }
}

}  // namespace trelvo
