/*
 * Draws a preview by finding the file's kind from its name and handing the work to that kind's
 * route. An unknown kind throws at once, and the one kind with no preview leaves the switch for
 * the throw at the end.
 */
#include "trelvo/engine/preview.h"

#include <stdexcept>
#include <string>

#include "office/media_preview.h"
#include "pdf/page_preview.h"
#include "picture/picture.h"
#include "picture/picture_preview.h"
#include "trelvo/engine/kinds.h"
#include "trelvo/engine/paths.h"

namespace trelvo {

Preview draw_preview(const ReadSource& file, const PreviewAsk& ask) {
  const FileKind* kind = kind_of_path(file.name());
  if (kind == nullptr) throw std::runtime_error("Trelvo does not show files of this kind");
  switch (kind->route) {
    case Route::kPicture: {
      const Picture picture = Picture::open_file(file, LaterPages::kCount);
      const std::size_t count = static_cast<std::size_t>(picture.pages());
      // The index counts from 0 and the message from 1: index 2 of a two-page picture reports no
      // page 3.
      if (ask.index >= count) {
        throw std::runtime_error("The picture has no page " + std::to_string(ask.index + 1));
      }
      const Picture page = ask.index == 0 ? picture : picture.page(static_cast<int>(ask.index));
      Preview out = picture_preview(page, ask.width, ask.height);
      out.count = count;
      // The count covers the whole picture, not just the page drawn.
      return out;
    }
    case Route::kPdf:
      return page_preview(file, ask);
    case Route::kOffice:
      return media_preview(file, *kind, ask);
    case Route::kWord:
      break;
  }
  throw std::runtime_error("Trelvo does not show the pictures of a .doc file");
}

}  // namespace trelvo
