// The tool's channel reordering between RGBA files and the hosts' orders, in process.
#include <gtest/gtest.h>

#include "pixelCodes.h"

namespace {

using namespace quobrel;
using emulator::ChannelOrder;

// Pixels whose every channel tells its place: channel c of pixel i holds 4 i + c (mod
// what the type holds).
cv::Mat numbered(int type) {
    cv::Mat m(3, 5, type);
    cv::Mat values(m.rows, m.cols * 4, CV_32F);
    for (int i = 0; i < values.rows * values.cols; ++i) values.at<float>(i) = static_cast<float>(i % 251);
    values.reshape(4, m.rows).convertTo(m, type);
    return m;
}

TEST(PixelOrder, TheHostsOrdersInPlaceAndCopiedAndBack) {
    for (const int type : {CV_8UC4, CV_16UC4, CV_32FC4}) {
        for (const ChannelOrder order : {ChannelOrder::ARGB, ChannelOrder::BGRA}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (order == ChannelOrder::ARGB ? " ARGB" : " BGRA"));
            const cv::Mat rgba = numbered(type);
            const cv::Mat host = cli::toHostOrder(rgba, order);
            std::vector<cv::Mat> in, out;
            cv::split(rgba, in);
            cv::split(host, out);
            const int from[4] = {order == ChannelOrder::ARGB ? 3 : 2, order == ChannelOrder::ARGB ? 0 : 1,
                                 order == ChannelOrder::ARGB ? 1 : 0, order == ChannelOrder::ARGB ? 2 : 3};
            for (int k = 0; k < 4; ++k) EXPECT_EQ(cv::norm(out[k], in[from[k]], cv::NORM_INF), 0) << "channel " << k;

            // Given up, the pixels are reordered where they lie.
            cv::Mat owned = rgba.clone();
            const uchar* pixels = owned.data;
            const cv::Mat inPlace = cli::toHostOrder(std::move(owned), order);
            EXPECT_EQ(inPlace.data, pixels);
            EXPECT_EQ(cv::norm(inPlace, host, cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(cli::fromHostOrder(inPlace.clone(), order), rgba, cv::NORM_INF), 0);

            // Shared with another matrix, they are copied and the other keeps its values.
            cv::Mat shared = rgba.clone();
            const cv::Mat keeper = shared;
            const cv::Mat copied = cli::toHostOrder(std::move(shared), order);
            EXPECT_NE(copied.data, keeper.data);
            EXPECT_EQ(cv::norm(keeper, rgba, cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(cli::fromHostOrder(copied, order), rgba, cv::NORM_INF), 0);
        }
    }
}

}  // namespace
