/*
 * Merges duplicates, writes the document with MuPDF, has qpdf finish it into a pending file, and
 * checks whichever of the two is to be kept.
 */
#include "pdf/copy_saving.h"

#include <stdexcept>

#include "pdf/copy_check.h"
#include "pdf/duplicate_objects.h"
#include "pdf/qpdf_call.h"

namespace trelvo {

void save(MupdfContext& context, pdf_document* doc, const Input& input,
          const ReadSource& input_file, const std::string& output_file, const LogCallback& say,
          InputRenders* kept_renders, int threads) {
  fz_context* const ctx = context.get();
  const bool encrypted =
      mupdf_call(ctx, [&](fz_context* c) { return pdf_crypt_version(c, doc->crypt) != 0; });
  // Refused before anything is written, since write_document drops the encryption.
  if (encrypted && !input.encryption_known) {
    throw std::runtime_error("The encryption of this PDF cannot be carried into a copy");
  }
  merge_duplicate_objects(ctx, doc);
  write_document(ctx, doc, output_file);
  PendingFile packed(output_file);
  const QpdfFinish finish = qpdf_finish(output_file, packed.temp_path(),
                                        input.encryption_known ? &input_file : nullptr, true);
  // MuPDF's file wins a tie in size, but only if qpdf reports no change.
  const bool use_plain =
      !finish.changed && file_size_of(output_file) <= file_size_of(packed.temp_path());
  check_copy(context, use_plain ? output_file : packed.temp_path(), input, input_file, finish.pages,
             say, kept_renders, threads);
  // check_copy throws on a wrong page count, so such a file is not committed.
  if (!use_plain) packed.commit();
}

}  // namespace trelvo
