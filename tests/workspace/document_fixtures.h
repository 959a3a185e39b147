// Small real documents for batch runs: a PDF made through MuPDF and an Office package made with
// minizip, each holding pictures that the engine's routes re-encode.
#ifndef TRELVO_TESTS_WORKSPACE_DOCUMENT_FIXTURES_H_
#define TRELVO_TESTS_WORKSPACE_DOCUMENT_FIXTURES_H_

#include <string>
#include <utility>
#include <vector>

namespace trelvo::testing {

// Encoded photo-like pictures.
std::string jpeg_picture(int width, int height, int quality = 95);
std::string png_picture(int width, int height);

// A one-page PDF that draws `jpeg` (an RGB JPEG file) as an image XObject.
void write_pdf_with_jpeg(const std::string& path, const std::string& jpeg);

// A ZIP package with these entries (name, data), deflated, in this order.
void write_package(const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_WORKSPACE_DOCUMENT_FIXTURES_H_
