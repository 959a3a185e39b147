// The copy of a PDF saved: written, packed, and checked against its input before it is left.
#ifndef TRELVO_ENGINE_COPY_SAVING_H_
#define TRELVO_ENGINE_COPY_SAVING_H_

#include <string>

#include "pdf/document_io.h"
#include "pdf/input_renders.h"
#include "pdf/mupdf_call.h"
#include "platform/file_io.h"
#include "trelvo/engine/result.h"

namespace trelvo {

// The copy is written at `output_file`, a temporary file of the caller's, its duplicate objects
// merged, while MuPDF keeps reading the input. qpdf's pass over MuPDF's file packs small objects
// into object streams, gives page objects that garbage collection merged a copy each again, and
// puts the original's encryption back (MuPDF 1.21 writes such files with their streams encrypted
// but without their /Encrypt entry). Of MuPDF's and qpdf's file the smaller one is left there,
// where MuPDF's may. The check renders the copy's pages on up to `threads` threads.
void save(MupdfContext& context, pdf_document* doc, const Input& input,
          const ReadSource& input_file, const std::string& output_file, const LogCallback& say,
          InputRenders* kept_renders, int threads);

}  // namespace trelvo

#endif  // TRELVO_ENGINE_COPY_SAVING_H_
