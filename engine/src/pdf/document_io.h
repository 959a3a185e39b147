// A PDF opened as the route reads it and checked for its pages, and MuPDF's rewrite of one.
#ifndef TRELVO_ENGINE_DOCUMENT_IO_H_
#define TRELVO_ENGINE_DOCUMENT_IO_H_

#include <memory>
#include <string>

#include "pdf/mupdf_call.h"
#include "platform/file_io.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// An open input document with the file and stream it reads. Members are declared so that the
// document goes before the stream it reads, and the stream before the file.
struct OpenDocument {
  UniqueFile file;
  StreamRef stream;
  PdfDocumentRef doc;
  int pages = 0;
  bool repaired = false;

  void close() {
    doc.reset();
    stream.reset();
    file.reset();
  }
};

// Throws when the document needs a password.
OpenDocument open_document(fz_context* ctx, const ReadSource& file);

// The input as the route works on it: MuPDF's reading of the file, or of qpdf's rebuild of it
// when MuPDF had to repair the file or found fewer pages than qpdf; whichever keeps more pages.
struct Input {
  std::unique_ptr<PendingFile> rebuilt;  // outlives the document that reads it
  OpenDocument open;
  int reference_pages = -1;       // the pages qpdf finds in the original; -1 when it reads none
  bool encryption_known = false;  // qpdf reads the original, so its encryption can be copied
};

Input open_input(fz_context* ctx, const ReadSource& input_file, const std::string& output_file);

// MuPDF's full rewrite, unencrypted: garbage collection, renumbering and compression of
// uncompressed streams.
void write_document(fz_context* ctx, pdf_document* doc, const std::string& path);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_DOCUMENT_IO_H_
