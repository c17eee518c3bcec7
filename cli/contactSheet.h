#pragma once
// Pictures side by side with a label under each and a title above, for the demo.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace quobrel::cli {

struct SheetTile {
    cv::Mat rgba;  // CV_8UC4, all of one size
    std::string label;
};

// An opaque CV_8UC4 sheet of the tiles in rows of `columns`.
cv::Mat contactSheet(const std::vector<SheetTile>& tiles, int columns, const std::string& title);

}  // namespace quobrel::cli
