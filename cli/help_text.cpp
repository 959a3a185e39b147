/*
 * Builds the help and the version line as strings and leaves printing them to the caller. The help
 * is one chain of raw string pieces joined with numbers read from SETTINGS_LIMITS, PHOTO_RULE and
 * a default CompressSettings, so the ranges and defaults it shows follow those constants. Option
 * names, JSON keys and exit statuses are fixed text, which has to be kept in step with the rest of
 * the program by hand. The assertion ahead of help_text guards the list of sizes, whose length the
 * wording depends on.
 */
#include "cli/help_text.h"

#include <string>

#include "cli/command_line.h"
#include "trelvo/engine/photo_rule.h"
#include "trelvo/engine/settings.h"

namespace trelvo::cli {

// The help's lines are wrapped for the sizes there are.
static_assert(SETTINGS_LIMITS.max_sizes.size() == 4 && SETTINGS_LIMITS.max_sizes[0] == 0);

// Builds the whole text anew at each call and keeps no state. An option added to the table in
// cli/command_line.cpp does not appear here by itself, and a renamed one keeps its old name here
// until the text is edited. Figures written inside the text, such as the 8 KB and the 16 colours
// of --deep, are not read from a constant either, so a change to those rules has to be repeated
// here. The text ends with a line end, as version_text does.
std::string help_text() {
  // Supplies the ranges of --quality and --fit-dpi, the two example resolutions and the sizes. The
  // sizes are picked by index, 1 to 3, and the first is written out as "0 (no limit)", which is
  // why the assertion above demands four entries with 0 in front: a fifth would be accepted by the
  // parser but missing from the help. With 1024, 1280 and 1920 after the 0, the text reads "0 (no
  // limit), 1024," and goes on in the next line with "1280 or 1920".
  const SettingsLimits& limits = SETTINGS_LIMITS;
  // Supplies the thresholds that --convert-photos describes. Only the numbers follow the rule: the
  // words around them, such as "at least", "under" and "up to", are fixed, so a change in how the
  // rule compares its values needs new wording as well as a new constant.
  const PhotoRule& photo = PHOTO_RULE;
  // Exists to be read for the defaults of quality, max_size and fit_dpi. The word "off" after the
  // default of --fit-dpi is fixed text, true only while that default is 0. CommandLine holds a
  // BatchSettings, not this type, so the defaults shown are the ones in force only as long as both
  // start from the same values.
  const CompressSettings defaults;
  // Each number has to become a std::string before it is joined: a literal + an int would move the
  // literal's pointer instead of adding digits. The parameter is auto so that constants of
  // different integer types can share the helper. A constant changed to a floating-point type
  // would still compile, but std::to_string would then print 30 as "30.000000".
  const auto number = [](auto value) { return std::to_string(value); };
  // Raw strings keep line breaks and spaces as they stand, so the layout here is the layout on the
  // screen, and indenting these lines to match the code would shift the help. A piece that follows
  // a number starts in the middle of a line: the one after the default quality opens with the ")"
  // that closes "(default", then a line break. Lines are wrapped by hand, so a constant with more
  // digits makes its line longer. Inside a piece, a closing bracket directly followed by a double
  // quote would end the string.
  return R"(Usage: trelvo-cli [OPTION]... PATH...
Make office documents, PDF files and images smaller. Beside every input, write a
copy named NAME_compressed.EXT whose pictures are shrunk and re-encoded; the
inputs themselves are never changed. An existing copy of that name is replaced.

A PATH that is a folder is walked with all its subfolders, taking the files of
supported kinds (.docx .pptx .xlsx .doc .pdf .jpg .jpeg .png .webp .tif .tiff
.bmp .heic .heif .hif) and passing over earlier _compressed copies; a folder
that cannot be read fails as an entry of its own. A PATH that is a file is taken
whatever its kind. Each path is compressed once, in list order.

Options:
  -q, --quality=N     image quality for the lossy encoders, )" +
         number(limits.least_quality) + " to " + number(limits.most_quality) + " (default " +
         number(defaults.quality) + R"()
  -m, --max-size=PX   longest side of a picture in pixels: 0 (no limit), )" +
         number(limits.max_sizes[1]) + R"(,
                      )" +
         number(limits.max_sizes[2]) + " or " + number(limits.max_sizes[3]) + " (default " +
         number(defaults.max_size) + R"()
      --fit-dpi=N     also fit each picture of a document to the size it is
                      shown at, N pixels per inch of it ()" +
         number(limits.least_fit_dpi) + " to " + number(limits.most_fit_dpi) + ", such as " +
         number(limits.screen_dpi) + R"(
                      for screen and e-mail or )" +
         number(limits.print_dpi) + " for print; default " + number(defaults.fit_dpi) + R"(: off);
                      with --max-size the smaller size wins, and a picture
                      whose shown size cannot be told keeps --max-size alone
      --deep          also shrink what is not a picture: PDF files lose the
                      thumbnails of their pages and XMP, and the private
                      editing data of the programs that made them
                      (/PieceInfo), which no viewer or printer shows (the log
                      says how much went), their inline images of 8 KB and
                      more are re-encoded as their other pictures are, their
                      drawings of 16 colours or fewer keep their palette and
                      every pixel, packed tighter, and fonts embedded whole
                      keep only the glyphs they show;
                      Office documents keep one part of pictures that are
                      equal once re-encoded, lose the pictures that nothing
                      in them shows, and have their other parts packed
                      at the strongest level
      --convert-photos
                      turn PNG photos into JPEG: in Office documents a PNG
                      picture without transparency that looks like a photo
                      becomes a JPEG part at --quality where that takes under
                      )" +
         number(photo.most_jpeg_percent) + R"( % of the bytes of its PNG copy, its name, content
                      type and every link to it changed with it. A picture
                      looks like a photo when, over up to )" +
         number(photo.sample_rows) + R"( of its rows, it
                      shows at least )" +
         number(photo.least_colours) + R"( colours ()" + number(photo.least_greys) +
         R"( grey levels) and
                      under )" +
         number(photo.most_flat_percent) + R"( % of its pixels equal their neighbour, as a
                      camera's noise leaves few; screenshots, charts and
                      drawings are mostly flat and stay PNG. PDF files turn
                      their pictures into JPEG without it; with it, an image
                      stored losslessly without a mask that does not look
                      like a photo keeps its stored data
  -j, --jobs=N        files compressed at once, each in its own worker process
                      (default, or 0: chosen from the cores and memory)
      --json          write one JSON object per line to standard output: one per
                      file in list order, then a summary object
      --quiet         write nothing but the failed files, on standard error
                      (the objects of --json are still written)
  -o, --output=DIR    write the copies under DIR in place of beside the inputs: a
                      file given lands directly in DIR, a folder given is
                      mirrored under DIR with its own name at the top; folders
                      are made as needed. A copy that would be written over an
                      input, or two inputs whose copies would be one file, stop
                      the run before anything is written (status 2)
  -v, --verbose       also show the engine's lines for every file
      --never-larger  a copy that is not smaller than its input holds the
                      input's own bytes instead, so that none is larger;
                      counted as a success. With --strip-private those bytes
                      lose their private metadata first, pixels untouched,
                      and an Office file keeps its other parts as stored; a
                      TIFF or HEIF picture, a PDF or a .doc whose own bytes
                      hold private metadata then fails and gets no copy
      --keep-dates    give each copy its input's modification and access times,
                      to the nanosecond or as finely as its file system keeps
                      them; a file whose copy's file system cannot hold its
                      date at all (past 2038, say) fails, saying what it holds
      --target-size=SIZE
                      keep each copy within SIZE bytes (K, M and G count 1024s,
                      as in 500K or 10M): a copy above it is made again at a
                      lower quality, then a smaller longest side, and the best
                      copy that fits is kept; when none fits, the smallest,
                      and the file's line says by how much it is above
      --skip-existing pass over an input whose copy was made from it as it is
                      now, with these settings, by this version, and is as it
                      was made: it is reported "up to date" and counted apart,
                      neither succeeded nor failed; any other copy is made
                      again and its line says why. Each copy records how it
                      was made in its extended attribute user.trelvo.made-from;
                      on a file system without extended attributes no copy is
                      ever up to date
      --files-from=FILE
                      also take the paths listed in FILE, one a line ('-'
                      reads standard input); empty lines are passed over. A
                      carriage return is part of a path, unless every line
                      of FILE ends with CR LF (a Windows text file): then
                      those end lines, and a path that itself ends with CR
                      needs --null
  -0, --null          the paths in the files of --files-from each end with a
                      NUL byte, not a line end, and keep every other byte, as
                      find -print0 writes them: for names with line breaks
      --strip-private remove from the pictures, standalone and inside documents,
                      the camera and its settings, the location (GPS), maker
                      notes, thumbnails and editing history (XMP, Photoshop
                      data); from Office documents the author, the last editor,
                      the company, the manager, the creating program with its
                      version and template, the custom properties and the
                      authors of comments and tracked changes; from PDF files
                      the author, creator and producer, in the document
                      information and its XMP, and the XMP of its images.
                      Orientation, colour profile and a document's title stay,
                      as do copyright and artist in JPEG, WebP and TIFF
                      pictures; a PNG copy has its pixels turned upright in
                      place of an orientation
      --keep-metadata carry the EXIF, XMP and IPTC of the pictures (date taken,
                      camera, captions) into their re-encoded copies, less
                      thumbnails and the old pixel size, which the copy's own
                      replaces: JPEG copies carry all three, WebP copies EXIF
                      and XMP, a lossless PNG copy EXIF, a TIFF copy its
                      source's XMP and text tags (description, make,
                      model, date); palette PNG, HEIF and BMP copies, and the
                      images of PDF files, carry none. With --strip-private as
                      well, location, serial numbers, owner names, maker notes,
                      IPTC and editing history still go
  -h, --help          show this help and exit
  -V, --version       show the version and exit
      --              end of options: every later word is a PATH, even one that
                      begins with '-'

On a terminal a progress bar shows the files done, the files in progress, the
bytes saved so far and an estimate of the time left; otherwise every file gets
one plain line. The run closes with the number of files that succeeded and
failed and the total sizes.

Ctrl+C stops after the files in progress, which finish and are reported; a
second Ctrl+C, or SIGTERM, stops at once: the files in progress are dropped and
every copy already written is still reported. Either way no temporary file is
left behind.

JSON objects (--json):
  {"type":"file","path":...,["path_bytes":BASE64,]"success":true|false,
   "original_size":BYTES,"compressed_size":BYTES,"percent_reduced":NUMBER|null,
   "output":PATH|null,["output_bytes":BASE64,]"error":TEXT|null,
   "kept_original":true|false,"up_to_date":true|false,"remade_because":TEXT|null,
   "target_met":true|false|null,"target_missed_by":BYTES|null,"log":[LINE,...]}
  {"type":"summary","total":N,"processed":N,"succeeded":N,"failed":N,
   "up_to_date":N,"original_size":BYTES,"compressed_size":BYTES,
   "percent_reduced":NUMBER,"skipped_unsupported":N,"stopped":true|false,
   "unconfined":TEXT|null}
  "kept_original" is true when the copy holds the input's bytes (--never-larger);
  "target_met" and "target_missed_by" (the bytes the copy is above it) are null
  without --target-size;
  a file that is "up_to_date" has "success" true and its existing copy's path
  and size; "remade_because" says why the copy a file had was made again
  (--skip-existing), null when it had none or without the option.
  "unconfined" says why the workers ran without their sandbox, null when they
  had it. Sizes of a summary count the succeeded files only. Bytes of a path
  that are not UTF-8 are written as U+FFFD; only then "path_bytes" (for
  "output", "output_bytes") follows it, holding the path's exact bytes in
  base64 (base64 -d, or Python's base64.b64decode, gives them back).

Exit status:
  0    every file succeeded
  1    some file failed, or the output could not be written
  2    the command line was wrong
  130  stopped by Ctrl+C
  143  ended by SIGTERM or SIGHUP
)";
}

// PROGRAM_NAME is a plain character pointer, and + cannot join a pointer to a literal, so the name
// is made a std::string first and the rest is appended to that. The line end is included, so a
// caller can write the result as it is.
std::string version_text() { return std::string(PROGRAM_NAME) + " " + TRELVO_VERSION + "\n"; }

}  // namespace trelvo::cli
