// The compare view: a window of its own that shows a file of the list beside its copy, page by
// page or picture by picture, with both sizes, the share saved and a score of how alike they
// look. The drawings are made by a worker process on a thread of their own; a side that cannot
// be drawn (a damaged file, say) says why in the view.
//
// UI thread only.
#ifndef TRELVO_WORKSPACE_COMPARE_VIEW_H_
#define TRELVO_WORKSPACE_COMPARE_VIEW_H_

#include <string>

class QWidget;

namespace trelvo {

// The object names of the view's parts, as code outside it finds them.
inline constexpr char COMPARE_VIEW_NAME[] = "compare_view";
inline constexpr char COMPARE_CANVAS_NAME[] = "compare_canvas";
inline constexpr char COMPARE_SIZES_NAME[] = "compare_sizes";
inline constexpr char COMPARE_ITEM_NAME[] = "compare_item";
inline constexpr char COMPARE_SCORE_NAME[] = "compare_score";
inline constexpr char COMPARE_PROBLEM_NAME[] = "compare_problem";
inline constexpr char COMPARE_NEXT_NAME[] = "compare_next";
inline constexpr char COMPARE_SIDE_BY_SIDE_NAME[] = "compare_side_by_side";
inline constexpr char COMPARE_ACTUAL_SIZE_NAME[] = "compare_actual_size";
inline constexpr char COMPARE_SPLIT_NAME[] = "compare_split";

// What the score label shows while the first pair is drawn.
inline constexpr char DRAWING_TEXT[] = "Drawing…";

// Opens the view of `original` and its `copy` over `parent` and returns it; it goes when it is
// closed. Its worker is `worker_program`, as the batch options name it (empty: the batch's).
QWidget* open_compare_view(QWidget* parent, const std::string& original, const std::string& copy,
                           const std::string& worker_program);

}  // namespace trelvo

#endif  // TRELVO_WORKSPACE_COMPARE_VIEW_H_
