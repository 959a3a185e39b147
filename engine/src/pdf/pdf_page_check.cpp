#include "pdf/pdf_page_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvo {
namespace {

// The longer side of a page's render, in pixels.
constexpr float RENDER_SIDE = 96.0f;

// Bounds on the difference of a page of the input and of its copy, in levels of 255: the mean
// absolute difference and the share of pixels with a channel off by more than CHANGED_LEVELS,
// separately for the pixels that pictures cover and for the rest of the page, which the route
// leaves as it was. Measured over the PDF test files re-encoded at quality 20 and fitted to 1024:
// no difference at all beside the pictures; in them a mean of at most 8.7 and 3.3 % of the pixels
// changed (4-bit palette blocks), and with the pictures resampled to 80 pixels at quality 60 a
// mean of 16.9 (a one-bit checker). The pictures were each compared on their own before.
constexpr double MAX_MEAN_OUTSIDE = 2.0;
constexpr double MAX_CHANGED_OUTSIDE = 0.01;
constexpr double MAX_MEAN_PICTURES = 24.0;
constexpr double MAX_CHANGED_PICTURES = 0.15;
constexpr int CHANGED_LEVELS = 64;

// What one pass over a page's display list found: the path segments it draws and its pictures.
struct Survey {
  long segments = 0;
  std::vector<PictureBox>* pictures = nullptr;
  bool out_of_memory = false;
};

struct SurveyDevice {
  fz_device super;
  Survey* survey;
};

void count_segment(fz_context*, void* arg, float, float) { ++*static_cast<long*>(arg); }
void count_curve(fz_context*, void* arg, float, float, float, float, float, float) {
  ++*static_cast<long*>(arg);
}
void count_close(fz_context*, void* arg) { ++*static_cast<long*>(arg); }
void count_quad(fz_context*, void* arg, float, float, float, float) { ++*static_cast<long*>(arg); }

void count_path(fz_context* ctx, fz_device* dev, const fz_path* path) {
  Survey& survey = *reinterpret_cast<SurveyDevice*>(dev)->survey;
  // Counting stops at the budget, so that a page of millions of segments is not walked whole.
  if (survey.segments > MAX_CHECKED_SEGMENTS) return;
  static const fz_path_walker walker = {count_segment, count_segment, count_curve, count_close,
                                        count_quad,    count_quad,    count_quad,  count_quad};
  fz_walk_path(ctx, path, &walker, &survey.segments);
}

void survey_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix,
                      fz_colorspace*, const float*, float, fz_color_params) {
  count_path(ctx, dev, path);
}
void survey_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                        const fz_stroke_state*, fz_matrix, fz_colorspace*, const float*, float,
                        fz_color_params) {
  count_path(ctx, dev, path);
}
void survey_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix,
                      fz_rect) {
  count_path(ctx, dev, path);
}
void survey_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                             const fz_stroke_state*, fz_matrix, fz_rect) {
  count_path(ctx, dev, path);
}

bool separation_colours(fz_context* ctx, fz_colorspace* cs) {
  if (cs != nullptr && fz_colorspace_is_indexed(ctx, cs)) cs = cs->u.indexed.base;
  return cs != nullptr && fz_colorspace_is_device_n(ctx, cs);
}

void survey_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float,
                       fz_color_params) {
  Survey& survey = *reinterpret_cast<SurveyDevice*>(dev)->survey;
  try {
    survey.pictures->push_back(PictureBox{fz_irect_from_rect(fz_transform_rect(fz_unit_rect, ctm)),
                                          separation_colours(ctx, image->colorspace)});
  } catch (...) {
    survey.out_of_memory = true;
  }
}

// Runs inside mupdf_call().
void survey_list(fz_context* ctx, fz_display_list* list, fz_matrix ctm, Survey& survey) {
  SurveyDevice* dev = fz_new_derived_device(ctx, SurveyDevice);
  dev->survey = &survey;
  dev->super.fill_path = survey_fill_path;
  dev->super.stroke_path = survey_stroke_path;
  dev->super.clip_path = survey_clip_path;
  dev->super.clip_stroke_path = survey_clip_stroke_path;
  dev->super.fill_image = survey_fill_image;
  fz_try(ctx) {
    fz_run_display_list(ctx, list, &dev->super, ctm, fz_infinite_rect, nullptr);
    fz_close_device(ctx, &dev->super);
  }
  fz_always(ctx) { fz_drop_device(ctx, &dev->super); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

using DisplayListRef = MupdfRef<fz_display_list, fz_drop_display_list>;
using PageRef = MupdfRef<fz_page, fz_drop_page>;

}  // namespace

PageRender render_page(MupdfContext& context, pdf_document* doc, int number) {
  fz_context* const ctx = context.get();
  PageRender out;
  context.reset_warnings();
  try {
    PageRef page(
        ctx, mupdf_call(ctx, [&](fz_context* c) { return fz_load_page(c, &doc->super, number); }));
    const fz_rect box =
        mupdf_call(ctx, [&](fz_context* c) { return fz_bound_page(c, page.get()); });
    const float side = std::max(box.x1 - box.x0, box.y1 - box.y0);
    const float scale = side > 0 ? RENDER_SIDE / side : 1.0f;
    const fz_matrix ctm = fz_scale(scale, scale);
    DisplayListRef list(ctx, mupdf_call(ctx, [&](fz_context* c) {
                          return fz_new_display_list_from_page(c, page.get());
                        }));
    Survey survey;
    survey.pictures = &out.pictures;
    mupdf_call(ctx, [&](fz_context* c) { survey_list(c, list.get(), ctm, survey); });
    if (survey.out_of_memory) throw std::bad_alloc();
    if (survey.segments > MAX_CHECKED_SEGMENTS) {
      out.too_complex = true;
      return out;
    }
    PixmapRef pix(ctx, mupdf_call(ctx, [&](fz_context* c) {
                    return fz_new_pixmap_from_display_list(c, list.get(), ctm, fz_device_rgb(c), 0);
                  }));
    out.width = fz_pixmap_width(ctx, pix.get());
    out.height = fz_pixmap_height(ctx, pix.get());
    const int stride = fz_pixmap_stride(ctx, pix.get());
    const unsigned char* samples = fz_pixmap_samples(ctx, pix.get());
    const std::size_t row = static_cast<std::size_t>(out.width) * 3;
    out.rgb.reserve(row * out.height);
    for (int y = 0; y < out.height; ++y) {
      const unsigned char* line = samples + static_cast<std::size_t>(y) * stride;
      out.rgb.insert(out.rgb.end(), line, line + row);
    }
  } catch (const MupdfError& e) {
    out.problem = e.what();
    return out;
  }
  if (context.warning_count() > 0) out.problem = std::string(context.last_warning());
  return out;
}

namespace {

// The difference over one kind of pixels.
struct Difference {
  double total = 0;
  long changed = 0;
  long pixels = 0;

  double mean() const { return pixels == 0 ? 0 : total / (3.0 * static_cast<double>(pixels)); }
  double changed_share() const {
    return pixels == 0 ? 0 : static_cast<double>(changed) / static_cast<double>(pixels);
  }
};

struct PageDifference {
  Difference outside;   // pixels that no picture covers
  Difference pictures;  // pixels that pictures cover, excused ones left out
};

PageDifference difference(const PageRender& a, const PageRender& b) {
  PageDifference out;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      bool picture = false;
      bool excused = false;
      for (const PictureBox& p : a.pictures) {
        if (x >= p.box.x0 && x < p.box.x1 && y >= p.box.y0 && y < p.box.y1) {
          picture = true;
          excused = excused || p.excused;
        }
      }
      if (excused) continue;
      Difference& d = picture ? out.pictures : out.outside;
      const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 3;
      int largest = 0;
      for (int c = 0; c < 3; ++c) {
        const int v = std::abs(static_cast<int>(a.rgb[at + c]) - static_cast<int>(b.rgb[at + c]));
        d.total += v;
        largest = std::max(largest, v);
      }
      if (largest > CHANGED_LEVELS) ++d.changed;
      ++d.pixels;
    }
  }
  return out;
}

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string page_list(const std::vector<int>& pages) {
  std::string text;
  for (std::size_t i = 0; i < pages.size() && i < 5; ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(pages[i]);
  }
  if (pages.size() > 5) text += ", ...";
  return text;
}

}  // namespace

void check_pages(MupdfContext& input_context, pdf_document* input, MupdfContext& copy_context,
                 pdf_document* copy, const LogCallback& say, InputRenders* kept,
                 InputRenders* copy_kept) {
  const PageTreeHold input_tree(input_context.get(), input);
  const PageTreeHold copy_tree(copy_context.get(), copy);
  const auto count = [](MupdfContext& context, pdf_document* doc) {
    return mupdf_call(context.get(), [&](fz_context* c) { return pdf_count_pages(c, doc); });
  };
  const int pages = std::min(count(input_context, input), count(copy_context, copy));
  std::vector<int> too_complex;
  for (int page = 0; page < pages; ++page) {
    const auto render_input = [&] { return render_page(input_context, input, page); };
    const PageRender theirs = kept ? kept->page(page, render_input) : render_input();
    if (theirs.too_complex) {
      too_complex.push_back(page + 1);
      continue;
    }
    // MuPDF cannot show the input's page as it is; the copy's is not judged against it.
    if (theirs.problem) continue;
    const auto render_copy = [&] { return render_page(copy_context, copy, page); };
    const PageRender ours = copy_kept ? copy_kept->page(page, render_copy) : render_copy();
    const std::string name = "Page " + std::to_string(page + 1) + " of the copy";
    if (ours.too_complex) {
      too_complex.push_back(page + 1);
      continue;
    }
    if (ours.problem) {
      throw std::runtime_error(name + " cannot be shown (" + *ours.problem +
                               "), so the copy is not kept");
    }
    if (ours.width != theirs.width || ours.height != theirs.height) {
      throw std::runtime_error(name +
                               " has another size than in the original, so the copy is "
                               "not kept");
    }
    const PageDifference d = difference(theirs, ours);
    const bool outside_alike =
        d.outside.mean() <= MAX_MEAN_OUTSIDE && d.outside.changed_share() <= MAX_CHANGED_OUTSIDE;
    const bool pictures_alike = d.pictures.mean() <= MAX_MEAN_PICTURES &&
                                d.pictures.changed_share() <= MAX_CHANGED_PICTURES;
    if (!outside_alike || !pictures_alike) {
      const double mean = outside_alike ? d.pictures.mean() : d.outside.mean();
      throw std::runtime_error(name + " looks different from the original (a mean difference of " +
                               one_decimal(mean) + " levels " +
                               (outside_alike ? "in its pictures" : "beside its pictures") +
                               "), so the copy is not kept");
    }
  }
  if (!too_complex.empty()) {
    say("   -> " + std::to_string(too_complex.size()) +
        " page(s) too complex to compare with the original in the check, left unchecked: " +
        page_list(too_complex));
  }
}

}  // namespace trelvo
