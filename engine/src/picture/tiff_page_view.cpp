/*
 * Lists a TIFF's directories in one walk, then serves a page through a custom libvips source that
 * alters eight bytes in passing. tiff_directories() records where each directory starts and where
 * its link to the next stands; tiff_page_source() turns one such record into a PageView with its
 * own file stream. The read and seek callbacks share that view's position, and the view is deleted
 * together with the source.
 */
#include "picture/tiff_page_view.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

#include "bytes.h"
#include "picture/vips_call.h"
#include "platform/file_io.h"

namespace trelvo {
namespace {

// What a page's source reads through: the file, and the eight bytes read otherwise.
struct PageView {
  UniqueFile file;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  std::string first_offset;  // at 4, the page's directory
  std::uint64_t next_at = 0;
  std::string no_next;  // at next_at, 0
};

// Lays `patch`, which stands at `at` in the file, over the bytes read at `from`.
void overlay(char* into, std::uint64_t from, std::uint64_t count, std::uint64_t at,
             const std::string& patch) {
  // A read may cover just part of the patch, so each byte is tested: for a patch at 4 and a long
  // read from 6, only its last two bytes land, at into[0] and into[1].
  for (std::size_t i = 0; i < patch.size(); ++i) {
    const std::uint64_t where = at + i;
    if (where >= from && where < from + count) into[where - from] = patch[i];
  }
}

// Seeks before it reads, since seek_view() changes just the position and not the stream. Returns 0
// at the end and -1 on failure.
gint64 read_view(VipsSourceCustom*, void* buffer, gint64 length, void* user) {
  auto* view = static_cast<PageView*>(user);
  if (length <= 0 || view->position >= view->size) return 0;
  if (file_seek(view->file.get(), static_cast<std::int64_t>(view->position), SEEK_SET) != 0) {
    return -1;
  }
  const std::size_t count =
      std::fread(buffer, 1, static_cast<std::size_t>(length), view->file.get());
  if (count == 0 && std::ferror(view->file.get()) != 0) return -1;
  auto* into = static_cast<char*>(buffer);
  overlay(into, view->position, count, 4, view->first_offset);
  overlay(into, view->position, count, view->next_at, view->no_next);
  view->position += count;
  return static_cast<gint64>(count);
}

// A position past the end is accepted; read_view() then returns 0.
gint64 seek_view(VipsSourceCustom*, gint64 offset, int whence, void* user) {
  auto* view = static_cast<PageView*>(user);
  const auto base = static_cast<gint64>(whence == SEEK_CUR   ? view->position
                                        : whence == SEEK_END ? view->size
                                                             : 0);
  const gint64 to = base + offset;
  if (to < 0) return -1;
  view->position = static_cast<std::uint64_t>(to);
  return to;
}

void release_view(void* user) { delete static_cast<PageView*>(user); }

}  // namespace

std::vector<TiffDirectory> tiff_directories(const ReadAt& read, std::uint64_t size) {
  char header[8];
  if (size < 8 || read(0, header, 8) != 8) return {};
  const std::string_view head(header, 8);
  if (head.substr(0, 4) != std::string_view("II*\0", 4) &&
      head.substr(0, 4) != std::string_view("MM\0*", 4)) {
    return {};
  }
  const TiffByteOrder order{head[0] == 'M'};
  std::vector<TiffDirectory> out;
  std::set<std::uint32_t> seen;
  for (std::uint32_t offset = order.u32(head, 4); offset != 0;) {
    char count_bytes[2];
    // The size is at least 8 here, so size - 2 and size - 4 cannot wrap. A failure drops the
    // directories found so far: the list is whole or empty.
    if (!seen.insert(offset).second || offset > size - 2 || read(offset, count_bytes, 2) != 2) {
      return {};
    }
    // With the directory at 8 and 10 entries, 8 + 2 + 120 puts the link at 130.
    const std::uint64_t next_at =
        offset + 2 + 12ull * order.u16(std::string_view(count_bytes, 2), 0);
    char next[4];
    if (next_at > size - 4 || read(next_at, next, 4) != 4) return {};
    out.push_back({offset, next_at});
    offset = order.u32(std::string_view(next, 4), 0);
  }
  return out;
}

vips::VSource tiff_page_source(const ReadSource& file, const TiffDirectory& page) {
  auto* view = new PageView;
  VipsSourceCustom* custom = nullptr;
  // Until the source owns the view, an exception must delete it here.
  try {
    view->file = file.open();
    view->size = file.size();
    char header[8];
    if (std::fread(header, 1, 8, view->file.get()) != 8) {
      throw ImageError("cannot read the TIFF header again");
    }
    // The patches must be in the file's own byte order, as the decoder reads them like the bytes
    // around them.
    const TiffByteOrder order{header[0] == 'M'};
    order.put32(view->first_offset, page.offset);
    view->next_at = page.next_at;
    order.put32(view->no_next, 0);
    custom = vips_source_custom_new();
  } catch (...) {
    delete view;
    throw;
  }
  // The view goes with the source, which libvips keeps for as long as it may read pixels.
  g_object_set_data_full(G_OBJECT(custom), "trelvo-page-view", view, release_view);
  g_signal_connect(custom, "read", G_CALLBACK(read_view), view);
  g_signal_connect(custom, "seek", G_CALLBACK(seek_view), view);
  return vips::VSource(VIPS_SOURCE(custom));
}

}  // namespace trelvo
