// The one bridge to qpdf, which the PDF route uses where MuPDF falls short: counting the pages of
// a damaged file, rebuilding a file whose structure MuPDF cannot read, and the last pass over a
// copy (object streams, page objects of their own, the original's encryption). qpdf's exceptions
// become QpdfError with one line of plain text that names the object or offset, never a path of
// ours; no qpdf type crosses this header.
#ifndef TRELVO_ENGINE_QPDF_CALL_H_
#define TRELVO_ENGINE_QPDF_CALL_H_

#include <stdexcept>
#include <string>

#include "platform/file_io.h"

namespace trelvo {

class QpdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The number of pages qpdf finds, reconstructing damaged cross-reference data as it must.
int qpdf_page_count(const ReadSource& input);

// Rewrites the file at `from` as qpdf reconstructs it into `to`: every object written out plainly
// (no object streams), no encryption, stream data copied as it is stored.
void qpdf_rebuild(const ReadSource& from, const std::string& to);

// Rewrites `from` (an unencrypted file) into `to`: a page object listed more than once in the
// page tree becomes a page of its own, small objects are packed into object streams when
// `pack_objects` is set, and the encryption of `encryption_from` (same password, same permissions,
// same method) is applied when that file is encrypted.
struct QpdfFinish {
  // The result differs from `from` in more than its packing: `from` must not be used as the copy.
  bool changed;
  // The pages qpdf finds in `from`, which the result has as well.
  int pages;
};
QpdfFinish qpdf_finish(const std::string& from, const std::string& to,
                       const ReadSource* encryption_from, bool pack_objects);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_QPDF_CALL_H_
