/*
 * Lays pictures out on a grid, row by row, beneath a title line. The first tile sets the cell size
 * for the whole sheet, so the others must match it in size and type.
 */
#include "contactSheet.h"

#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace quobrel::cli {

namespace {

constexpr int gap = 6;           // pixels between tiles
constexpr int labelHeight = 26;  // pixels under each tile
constexpr int titleHeight = 34;
constexpr int font = cv::FONT_HERSHEY_SIMPLEX;
const cv::Scalar background{18, 18, 22, 255};
const cv::Scalar labelColour{225, 225, 225, 255};

void text(cv::Mat& sheet, const std::string& s, cv::Point at, double scale) {
    cv::putText(sheet, s, at, font, scale, labelColour, 1, cv::LINE_AA);
}

}  // namespace

cv::Mat contactSheet(const std::vector<SheetTile>& tiles, int columns, const std::string& title) {
    if (tiles.empty()) throw std::invalid_argument("a contact sheet needs a tile");
    const cv::Size tile = tiles.front().rgba.size();
    // Rounds up, so a part-filled last row gets its space: 7 tiles in 4 columns give (7 + 3) / 4 =
    // 2. The number of columns must be at least 1.
    const int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
    cv::Mat sheet(titleHeight + rows * (tile.height + labelHeight) + (rows + 1) * gap, columns * tile.width + (columns + 1) * gap,
                  CV_8UC4, background);
    text(sheet, title, {gap + 2, titleHeight - 10}, 0.62);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        // With 400 x 225 tiles in 4 columns, tile 5 is column 1, row 1, and lands at x = 6 + 406 =
        // 412, y = 40 + 257 = 297.
        const cv::Point at(gap + col * (tile.width + gap), titleHeight + gap + row * (tile.height + labelHeight + gap));
        tiles[i].rgba.copyTo(sheet(cv::Rect(at, tile)));
        text(sheet, tiles[i].label, {at.x + 2, at.y + tile.height + labelHeight - 8}, 0.5);
    }
    return sheet;
}

}  // namespace quobrel::cli
