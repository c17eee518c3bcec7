/*
 * Paints a night city back to front into one float image: sky, stars and moon, buildings with
 * windows, neon sign, street, and last the lamps and cars. Later shapes cover earlier ones, so the
 * order of the blocks matters. One random generator runs through the whole picture, so an added or
 * dropped draw changes everything random that follows it.
 */
#include "demoScene.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>

namespace quobrel::cli {

namespace {

using Colour = cv::Vec3f;

// The gain scales the colour only; alpha stays 1, so a light brighter than white is still opaque.
cv::Scalar rgba(const Colour& c, float gain = 1.0f) { return {c[0] * gain, c[1] * gain, c[2] * gain, 1.0}; }

// Draws at quarter-pixel precision: the final 2 tells OpenCV that centre and radius carry two
// fractional bits. A radius of 0.5 becomes 2 quarter units, and x = 10.3 becomes 41, which is
// 10.25. The minimum of 1 keeps a tiny radius from rounding to zero.
void point(cv::Mat& image, cv::Point2f at, float radius, const Colour& colour, float gain) {
    cv::circle(image, cv::Point(cvRound(at.x * 4), cvRound(at.y * 4)), std::max(1, cvRound(radius * 4)), rgba(colour, gain),
               cv::FILLED, cv::LINE_AA, 2);
}

}  // namespace

cv::Mat nightScene(cv::Size size) {
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    cv::Mat image(size, CV_32FC4);
    // The sky, dark blue overhead to a dim violet at the horizon.
    const Colour zenith{0.008f, 0.012f, 0.045f}, horizon{0.10f, 0.05f, 0.13f};
    for (int y = 0; y < size.height; ++y) {
        // The exponent keeps the sky dark for longer: halfway down, 0.5 to the power 1.6 is about
        // 0.33, so only a third of the horizon colour is mixed in.
        const float t = std::pow(static_cast<float>(y) / h, 1.6f);
        const Colour c = zenith * (1 - t) + horizon * t;
        image.row(y).setTo(rgba(c));
    }
    std::mt19937 random(20240607);  // fixed: the demo is the same picture every time
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    // Stars and the moon.
    for (int i = 0; i < 70; ++i) {
        point(image, {unit(random) * w, unit(random) * h * 0.45f}, 0.5f, {0.9f, 0.9f, 1.0f}, 0.3f + 0.9f * unit(random));
    }
    cv::circle(image, cv::Point(cvRound(w * 0.84f), cvRound(h * 0.17f)), cvRound(h * 0.065f), rgba({1.0f, 0.95f, 0.8f}, 1.6f),
               cv::FILLED, cv::LINE_AA);

    // The skyline, with lit windows.
    const float street = h * 0.80f;
    // Starts left of the image so that the first building is cut by the edge. The step depends on
    // the random width: at w = 400 a building is 20 to 48 pixels wide, followed by a gap of 1.6.
    for (float x = -5; x < w;) {
        const float bw = w * (0.05f + 0.07f * unit(random));
        const float top = h * (0.30f + 0.32f * unit(random));
        const Colour wall = Colour{0.015f, 0.015f, 0.025f} * (0.7f + 0.6f * unit(random));
        cv::rectangle(image, cv::Point2f(x, top), cv::Point2f(x + bw, street), rgba(wall), cv::FILLED);
        // Windows sit on a grid of 6 by 7 pixels. OpenCV includes both corners of a rectangle, so
        // each is about 3 by 4 pixels, with some 3 pixels of wall between neighbours. An unlit
        // window uses one draw, a lit one three.
        for (float wy = top + 5; wy < street - 6; wy += 7) {
            for (float wx = x + 3; wx < x + bw - 4; wx += 6) {
                if (unit(random) < 0.22f) {
                    const Colour lamp = unit(random) < 0.8f ? Colour{1.0f, 0.75f, 0.40f} : Colour{0.7f, 0.85f, 1.0f};
                    cv::rectangle(image, cv::Point2f(wx, wy), cv::Point2f(wx + 2, wy + 3), rgba(lamp, 1.2f + 1.5f * unit(random)),
                                  cv::FILLED);
                }
            }
        }
        x += bw + w * 0.004f;
    }

    // The neon sign and its frame.
    const cv::Point textAt(cvRound(w * 0.08f), cvRound(h * 0.56f));
    // Text and frame share this scale so that they grow together. At 400 x 225 it is 1.5: the text
    // starts at (32, 126) and the frame runs from (24, 78) to (332, 136).
    const double scale = h / 150.0;
    cv::putText(image, "QUOBREL", textAt, cv::FONT_HERSHEY_DUPLEX, scale, rgba({0.25f, 0.95f, 1.0f}, 1.4f),
                std::max(1, cvRound(scale * 1.6)), cv::LINE_AA);
    cv::rectangle(image, cv::Point(textAt.x - 8, textAt.y - cvRound(32 * scale)), cv::Point(textAt.x + cvRound(200 * scale), textAt.y + 10),
                  rgba({1.0f, 0.2f, 0.7f}, 1.2f), std::max(1, cvRound(scale)), cv::LINE_AA);
    cv::circle(image, cv::Point(cvRound(w * 0.66f), cvRound(h * 0.40f)), cvRound(h * 0.06f), rgba({0.4f, 1.0f, 0.3f}, 1.3f),
               std::max(1, cvRound(scale)), cv::LINE_AA);

    // The street: its lamps in perspective, and car lights.
    cv::rectangle(image, cv::Point2f(0, street), cv::Point2f(w, h), rgba({0.02f, 0.02f, 0.03f}), cv::FILLED);
    // Dividing by 11 makes t reach both 0 and 1. From left to right the lamps come down from 0.20
    // h to 0.08 h above the street and shrink from radius 2 to 1.1, which gives the perspective.
    for (int i = 0; i < 12; ++i) {
        const float t = static_cast<float>(i) / 11.0f;
        const cv::Point2f at{w * (0.03f + 0.94f * t), street - h * (0.20f - 0.12f * t)};
        point(image, at, 2.0f - 0.9f * t, {1.0f, 0.72f, 0.35f}, 8.0f);
    }
    // Each car is two lights of one colour, 9 pixels apart, red for a tail and near white for a
    // front. They stay between 0.3 and 0.8 of the street's depth.
    for (int i = 0; i < 9; ++i) {
        const float x = w * (0.05f + 0.9f * unit(random));
        const float y = street + (h - street) * (0.3f + 0.5f * unit(random));
        const bool tail = unit(random) < 0.5f;
        const Colour c = tail ? Colour{1.0f, 0.08f, 0.04f} : Colour{1.0f, 0.97f, 0.9f};
        point(image, {x, y}, 1.2f, c, 6.0f);
        point(image, {x + 9, y}, 1.2f, c, 6.0f);
    }
    return image;
}

}  // namespace quobrel::cli
