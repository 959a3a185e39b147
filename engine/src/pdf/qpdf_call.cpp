#include "pdf/qpdf_call.h"

#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/mupdf_call.h"
#include "platform/file_io.h"

namespace trelvo {
namespace {

// qpdf's words when an object is not of the type its place needs, as where a damaged or too
// deeply nested part was read as null: "operation for dictionary attempted on object of type
// null: returning false for a key containment request". Said plainly, without what qpdf did
// instead; other text is left as it is.
std::string plain_detail(const std::string& detail) {
  constexpr std::string_view OPERATION = "operation for ";
  constexpr std::string_view ATTEMPTED = " attempted on object of type ";
  const std::size_t attempted = detail.find(ATTEMPTED);
  if (detail.compare(0, OPERATION.size(), OPERATION) != 0 || attempted == std::string::npos) {
    return detail;
  }
  const std::string wanted = detail.substr(OPERATION.size(), attempted - OPERATION.size());
  const std::size_t found_at = attempted + ATTEMPTED.size();
  const std::string found = detail.substr(found_at, detail.find(':', found_at) - found_at);
  const std::string damaged = "the file's structure is damaged: ";
  if (found == "null" || found == "uninitialized") {
    return damaged + "a " + wanted + " is missing where one is needed";
  }
  const bool vowel =
      !found.empty() && std::string_view("aeiou").find(found.front()) != std::string_view::npos;
  return damaged + "a " + wanted + " is needed where there is " + (vowel ? "an " : "a ") + found;
}

// qpdf's own text starts with the file's name, which here is often a temporary file of ours that
// means nothing to the user; the detail and the object or offset it concerns are what count.
std::string describe(const QPDFExc& e) {
  std::string where;
  if (!e.getObject().empty()) {
    where = e.getObject() + ": ";
  } else if (e.getFilePosition() > 0) {
    where = "at byte " + std::to_string(e.getFilePosition()) + ": ";
  }
  return one_line(where + plain_detail(e.getMessageDetail()));
}

template <class F>
auto qpdf_call(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const QPDFExc& e) {
    throw QpdfError(describe(e));
  } catch (const QpdfError&) {
    throw;
  } catch (const std::exception& e) {
    throw QpdfError(one_line(e.what()));
  }
}

// Opens a file with qpdf, which keeps its own handle on the file until the QPDF object goes.
std::unique_ptr<QPDF> open_pdf(const ReadSource& input) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->setAttemptRecovery(true);
  UniqueFile file = input.open();
  pdf->processFile("PDF", file.release(), true);
  return pdf;
}

void write_pdf(QPDFWriter& writer, const std::string& to) {
  UniqueFile out = open_file(to, "wb");
  writer.setOutputFile("copy", out.get(), false);
  writer.write();
  if (std::fflush(out.get()) != 0 || std::ferror(out.get()) != 0) {
    throw QpdfError("cannot write the copy");
  }
}

// One level of pages under the root, with what they inherited put on each page, so that a /Count
// or an intermediate node that disagrees with the pages qpdf found cannot mislead the next reader.
void flatten_page_tree(QPDF& pdf) {
  pdf.pushInheritedAttributesToPage();
  const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (QPDFObjectHandle page : pages) {
    page.replaceKey("/Parent", root);
    kids.appendItem(page);
  }
  root.replaceKey("/Kids", kids);
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
}

}  // namespace

int qpdf_page_count(const ReadSource& input) {
  return qpdf_call([&] {
    const std::unique_ptr<QPDF> pdf = open_pdf(input);
    return static_cast<int>(pdf->getAllPages().size());
  });
}

void qpdf_rebuild(const ReadSource& from, const std::string& to) {
  qpdf_call([&] {
    const std::unique_ptr<QPDF> pdf = open_pdf(from);
    flatten_page_tree(*pdf);
    QPDFWriter writer(*pdf);
    writer.setPreserveEncryption(false);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setDecodeLevel(qpdf_dl_none);
    write_pdf(writer, to);
  });
}

QpdfFinish qpdf_finish(const std::string& from, const std::string& to,
                       const ReadSource* encryption_from, bool pack_objects) {
  return qpdf_call([&] {
    const std::unique_ptr<QPDF> pdf = open_pdf(from);
    // qpdf gives a page object that the tree lists twice a copy of its own, with a warning.
    const int pages = static_cast<int>(pdf->getAllPages().size());
    bool changed = pdf->anyWarnings();
    QPDFWriter writer(*pdf);
    writer.setObjectStreamMode(pack_objects ? qpdf_o_generate : qpdf_o_preserve);
    writer.setDecodeLevel(qpdf_dl_none);
    std::unique_ptr<QPDF> original;
    if (encryption_from != nullptr) {
      original = open_pdf(*encryption_from);
      if (original->isEncrypted()) {
        writer.copyEncryptionParameters(*original);
        changed = true;
      }
    }
    // Made from the content rather than from the time, so that the same input gives the same
    // copy; qpdf can do so only for a file it does not encrypt.
    if (!original || !original->isEncrypted()) writer.setDeterministicID(true);
    write_pdf(writer, to);
    return QpdfFinish{changed, pages};
  });
}

}  // namespace trelvo
