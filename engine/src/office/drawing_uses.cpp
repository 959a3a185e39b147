#include "office/drawing_uses.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "office/xml_tags.h"

namespace trelvo {
namespace {

constexpr double EMU_PER_INCH = 914400;
// srcRect's insets are in thousandths of a percent of the picture's side.
constexpr double CROP_WHOLE = 100000;

std::optional<double> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(value);
}

struct Extent {
  double cx = 0;
  double cy = 0;
  bool known() const { return cx > 0 && cy > 0; }
};

std::optional<Extent> extent_of(const XmlTag& tag) {
  const std::optional<double> cx = number(tag.attribute("cx"));
  const std::optional<double> cy = number(tag.attribute("cy"));
  if (!cx || !cy) return std::nullopt;
  return Extent{*cx, *cy};
}

// A picture fill waiting for the size of the shape it fills.
struct Fill {
  std::string id;
  double shown_x;  // the part of the picture's width that is shown, 1 for all of it
  double shown_y;
};

struct Frame {
  std::string_view name;
  // xfrm: its ext and chExt; inline and anchor: their extent; a shape or group: its own xfrm's.
  Extent ext;
  Extent child_ext;
  // blipFill: the pictures it names, its crop, whether it tiles or stretches beyond its shape.
  std::vector<std::string> blips;
  double crop_x = 0;
  double crop_y = 0;
  bool tiled = false;
  // pic and sp: the fills waiting for their size.
  std::vector<Fill> fills;
};

// A VML length (CSS: a number and a unit, pixels without one) in EMU.
std::optional<double> css_length(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() &&
         ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.'))
    ++digits;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
  if (digits == 0 || error != std::errc() || end != text.data() + digits) return std::nullopt;
  const std::string_view unit = text.substr(digits);
  constexpr double EMU_PER_POINT = EMU_PER_INCH / 72;
  if (unit == "pt") return value * EMU_PER_POINT;
  if (unit == "in") return value * EMU_PER_INCH;
  if (unit == "cm") return value * EMU_PER_INCH / 2.54;
  if (unit == "mm") return value * EMU_PER_INCH / 25.4;
  if (unit == "pc") return value * EMU_PER_POINT * 12;
  if (unit == "px" || unit.empty()) return value * EMU_PER_INCH / 96;
  return std::nullopt;
}

// The width and height a VML shape's style gives it.
Extent vml_extent(std::string_view style) {
  Extent extent;
  while (!style.empty()) {
    const std::size_t semicolon = style.find(';');
    std::string_view declaration = style.substr(0, semicolon);
    style = semicolon == std::string_view::npos ? std::string_view() : style.substr(semicolon + 1);
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const auto trimmed = [](std::string_view text) {
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      return text;
    };
    const std::string_view property = trimmed(declaration.substr(0, colon));
    const std::optional<double> length = css_length(trimmed(declaration.substr(colon + 1)));
    if (property == "width" && length) extent.cx = *length;
    if (property == "height" && length) extent.cy = *length;
  }
  return extent;
}

bool is_vml_crop(std::string_view name) {
  return name == "cropleft" || name == "croptop" || name == "cropright" || name == "cropbottom";
}

bool is_shape(std::string_view name) { return name == "pic" || name == "sp" || name == "wsp"; }
bool is_group(std::string_view name) { return name == "grpSp" || name == "wgp" || name == "group"; }
bool is_word_frame(std::string_view name) { return name == "inline" || name == "anchor"; }

class UseReader {
 public:
  explicit UseReader(const std::unordered_set<std::string>& ids) : ids_(ids) {}

  void visit(const XmlTag& tag) {
    if (tag.opens) open(tag);
    if (tag.closes) close(tag.name);
  }

  PartUses take() {
    if (!frames_.empty()) throw XmlError("an XML part ends inside an element");
    for (const auto& id : uses_.unknown) uses_.shown.erase(id);
    return std::move(uses_);
  }

 private:
  Frame* parent(std::size_t up = 1) {
    return frames_.size() > up ? &frames_[frames_.size() - 1 - up] : nullptr;
  }

  void open(const XmlTag& tag) {
    frames_.emplace_back().name = tag.name;
    Frame* const up = parent();
    const std::string_view under = up ? up->name : std::string_view();
    if ((tag.name == "ext" && under == "xfrm") || (tag.name == "extent" && is_word_frame(under))) {
      if (const auto extent = extent_of(tag)) up->ext = *extent;
    } else if (tag.name == "chExt" && under == "xfrm") {
      if (const auto extent = extent_of(tag)) up->child_ext = *extent;
    } else if (tag.name == "srcRect" && under == "blipFill") {
      const auto inset = [&](std::string_view side) {
        return number(tag.attribute(side)).value_or(0);
      };
      up->crop_x = inset("l") + inset("r");
      up->crop_y = inset("t") + inset("b");
    } else if (tag.name == "tile" && under == "blipFill") {
      up->tiled = true;
    } else if (tag.name == "fillRect" && under == "stretch" && parent(2) &&
               parent(2)->name == "blipFill") {
      // Outward insets stretch the picture beyond its shape, by an amount not followed here.
      for (const std::string_view side : {"l", "t", "r", "b"}) {
        if (number(tag.attribute(side)).value_or(0) < 0) parent(2)->tiled = true;
      }
    }
    if (!tag.attribute("style").empty()) frames_.back().ext = vml_extent(tag.attribute("style"));
    const bool cropped =
        std::any_of(tag.attributes.begin(), tag.attributes.end(),
                    [](const auto& attribute) { return is_vml_crop(attribute.first); });
    for (const auto& [name, value] : tag.attributes) {
      if (!ids_.contains(std::string(value))) continue;
      if (tag.name == "blip" && (name == "embed" || name == "link") && under == "blipFill") {
        up->blips.emplace_back(value);
      } else if (tag.name == "imagedata" && (name == "id" || name == "relid") && up && !cropped &&
                 !grouped()) {
        vml_picture(std::string(value), *up);
      } else {
        uses_.unknown.emplace(value);
      }
    }
  }

  void close(std::string_view name) {
    if (frames_.empty() || frames_.back().name != name) {
      throw XmlError("an XML element ends where another is open");
    }
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    Frame* const up = parent(0);
    Frame* const above = parent(1);
    if (frame.name == "xfrm" && up && (up->name == "spPr" || up->name == "grpSpPr") && above) {
      above->ext = frame.ext;
      above->child_ext = frame.child_ext;
    } else if (frame.name == "blipFill") {
      filled(frame, up, above);
    } else if (is_shape(frame.name)) {
      shown(frame);
    }
  }

  bool grouped() const {
    return std::any_of(frames_.begin(), frames_.end(),
                       [](const Frame& frame) { return is_group(frame.name); });
  }

  // VML (Word's fallback for older readers) shows a picture as large as the shape it fills.
  void vml_picture(const std::string& id, const Frame& shape) {
    if (!shape.ext.known()) {
      uses_.unknown.insert(id);
      return;
    }
    add_use(id, {shape.ext.cx / EMU_PER_INCH, shape.ext.cy / EMU_PER_INCH});
  }

  void add_use(const std::string& id, ShownSize use) {
    const auto [at, inserted] = uses_.shown.try_emplace(id, use);
    if (!inserted) at->second = larger_use(at->second, use);
  }

  // A fill belongs to the picture it sits in or to the shape whose properties hold it; SmartArt's
  // data model (a point's properties) is drawn by its drawing part, which is read on its own.
  void filled(const Frame& fill, Frame* up, Frame* above) {
    Frame* owner = nullptr;
    if (up && up->name == "pic") {
      owner = up;
    } else if (up && up->name == "spPr" && above && is_shape(above->name)) {
      owner = above;
    } else if (up && up->name == "spPr" && above && above->name == "pt") {
      return;
    }
    const double shown_x = 1 - fill.crop_x / CROP_WHOLE;
    const double shown_y = 1 - fill.crop_y / CROP_WHOLE;
    for (const std::string& id : fill.blips) {
      if (owner && !fill.tiled && shown_x > 0 && shown_y > 0) {
        owner->fills.push_back(Fill{id, shown_x, shown_y});
      } else {
        uses_.unknown.insert(id);
      }
    }
  }

  // A shape in a group takes the group's scale; a Word picture outside one is as large as the
  // frame it is placed in.
  std::optional<Extent> shape_size(const Frame& shape) const {
    Extent size = shape.ext;
    bool grouped = false;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (is_group(it->name)) {
        if (!it->ext.known() || !it->child_ext.known()) return std::nullopt;
        size.cx *= it->ext.cx / it->child_ext.cx;
        size.cy *= it->ext.cy / it->child_ext.cy;
        grouped = true;
      } else if (is_word_frame(it->name) && !grouped && it->ext.known()) {
        size = it->ext;
        break;
      }
    }
    if (!size.known()) return std::nullopt;
    return size;
  }

  void shown(const Frame& shape) {
    if (shape.fills.empty()) return;
    const std::optional<Extent> size = shape_size(shape);
    for (const Fill& fill : shape.fills) {
      if (!size) {
        uses_.unknown.insert(fill.id);
        continue;
      }
      add_use(fill.id,
              {size->cx / EMU_PER_INCH / fill.shown_x, size->cy / EMU_PER_INCH / fill.shown_y});
    }
  }

  const std::unordered_set<std::string>& ids_;
  std::vector<Frame> frames_;
  PartUses uses_;
};

}  // namespace

PartUses drawing_uses(std::string_view xml, const std::unordered_set<std::string>& ids) {
  UseReader reader(ids);
  for_each_tag(xml, [&](const XmlTag& tag) { reader.visit(tag); });
  return reader.take();
}

}  // namespace trelvo
