// How a file is compressed: one value that travels unchanged from a front end to every route.
#ifndef TRELVO_ENGINE_SETTINGS_H_
#define TRELVO_ENGINE_SETTINGS_H_

namespace trelvo {

struct CompressSettings {
  // 20..90, given unchanged to every lossy encoder. 60 keeps photos clean at a third of their
  // camera size.
  int quality = 60;
  // The longest side of a picture in pixels: 0 (no limit), 1024, 1280 or 1920; a value not above
  // 0 means no limit. 1280 fills a laptop screen, which is where mailed documents are read.
  int max_size = 1280;
  // Off by default, so that a copy is what the encoders made. On, a copy that is not smaller than
  // its input is replaced by the input's own bytes: every input still has a copy, none larger.
  bool never_larger = false;
  // Off by default, so that a copy is dated when it was made. On, it takes the input's access and
  // modification times as they were before the input was read, for tools that sort or sync by
  // date.
  bool keep_dates = false;
};

}  // namespace trelvo

#endif  // TRELVO_ENGINE_SETTINGS_H_
