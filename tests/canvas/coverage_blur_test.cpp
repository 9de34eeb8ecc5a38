#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <QRect>

#include "canvas/paint/canvas_filters.h"

namespace orvelle {
namespace {

// Coverage from a fixed sequence: empty stretches, full ones and every level between.
std::vector<float> noiseField(int width, int height) {
    std::vector<float> field(static_cast<size_t>(width) * height);
    uint32_t state = 2024u;
    for (float& value : field) {
        state = state * 1664525u + 1013904223u;
        const uint32_t pick = state >> 24;
        value = pick < 90 ? 0.0f : (pick > 200 ? 1.0f : static_cast<float>(pick) / 255.0f);
    }
    return field;
}

// One line at a time, sample by sample, in the order the sums are defined in: a running double
// sum per box, or the exact kernel's taps from the first to the last.
void referenceLine(std::vector<float>& line, double sigma) {
    const int count = static_cast<int>(line.size());
    std::vector<float> out(line.size());
    if (sigma < 2.0) {
        const int radius = blurMarginForSigma(sigma);
        const std::vector<float> kernel = exactGaussianTaps(sigma);
        for (int x = 0; x < count; ++x) {
            float sum = 0.0f;
            for (int i = std::max(0, x - radius); i <= std::min(count - 1, x + radius); ++i) {
                sum += line[static_cast<size_t>(i)] * kernel[static_cast<size_t>(i - x + radius)];
            }
            out[static_cast<size_t>(x)] = sum;
        }
        line = out;
        return;
    }
    const int d = std::max(1, static_cast<int>(std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5)));
    const int boxes[3][2] = {{d % 2 ? (d - 1) / 2 : d / 2, d % 2 ? (d - 1) / 2 : d / 2 - 1},
                             {d % 2 ? (d - 1) / 2 : d / 2 - 1, d % 2 ? (d - 1) / 2 : d / 2},
                             {d % 2 ? (d - 1) / 2 : d / 2, d % 2 ? (d - 1) / 2 : d / 2}};
    for (const auto& box : boxes) {
        const int before = box[0];
        const int after = box[1];
        const double scale = 1.0 / static_cast<double>(before + after + 1);
        double sum = 0.0;
        for (int i = 0; i <= std::min(after, count - 1); ++i) {
            sum += line[static_cast<size_t>(i)];
        }
        for (int x = 0; x < count; ++x) {
            out[static_cast<size_t>(x)] = static_cast<float>(sum * scale);
            if (x + after + 1 < count) {
                sum += line[static_cast<size_t>(x + after + 1)];
            }
            if (x - before >= 0) {
                sum -= line[static_cast<size_t>(x - before)];
            }
        }
        line = out;
    }
}

std::vector<float> referenceBlur(std::vector<float> field, int width, int height, double sigma) {
    for (int y = 0; y < height; ++y) {
        std::vector<float> line(field.begin() + static_cast<long>(y) * width,
                                field.begin() + static_cast<long>(y + 1) * width);
        referenceLine(line, sigma);
        std::copy(line.begin(), line.end(), field.begin() + static_cast<long>(y) * width);
    }
    for (int x = 0; x < width; ++x) {
        std::vector<float> line(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            line[static_cast<size_t>(y)] = field[static_cast<size_t>(y) * width + x];
        }
        referenceLine(line, sigma);
        for (int y = 0; y < height; ++y) {
            field[static_cast<size_t>(y) * width + x] = line[static_cast<size_t>(y)];
        }
    }
    return field;
}

// The glows' coverage blur walks whole rows at once; every sample must still come out as the
// line-by-line definition gives it, to the bit (kept glows and the painters' pictures depend on
// it): inside and at the edges, with boxes of odd and even size, exact kernels, fields narrower or
// shorter than a box, a single row or column, and sizes that are no multiple of the tiles.
TEST(CoverageBlur, EverySampleIsTheLineByLineBlurToTheBit) {
    struct Case {
        int width;
        int height;
        double sigma;
    };
    const Case cases[] = {{37, 29, 0.4}, {37, 29, 1.9}, {70, 45, 2.0}, {70, 45, 3.3}, {33, 65, 4.6},
                          {5, 4, 6.0},   {3, 40, 2.6},  {40, 1, 3.0},  {1, 33, 1.2},  {97, 61, 12.5}};
    for (const Case& c : cases) {
        const std::vector<float> source = noiseField(c.width, c.height);
        std::vector<float> blurred = source;
        blurCoverage(blurred, c.width, c.height, c.sigma);
        const std::vector<float> expected = referenceBlur(source, c.width, c.height, c.sigma);
        int differing = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            differing += blurred[i] != expected[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << c.width << "x" << c.height << " sigma " << c.sigma;
    }
}

// A shape inside empty lines (a letter in the margin its blur needs) is blurred only over the lines
// it reaches: still every sample to the bit, whether the shape sits in a corner, touches an edge,
// is one row or one column, or is absent; and with a sigma on one axis only.
TEST(CoverageBlur, AShapeInsideEmptyLinesIsBlurredToTheBit) {
    struct Case {
        int width;
        int height;
        QRect shape;  // the inked part; empty for a field of zeros
        double sigmaX;
        double sigmaY;
    };
    const Case cases[] = {
        {80, 90, QRect(18, 17, 45, 55), 5.2, 5.2}, {80, 90, QRect(18, 17, 45, 55), 1.4, 1.4},
        {60, 50, QRect(0, 0, 12, 9), 3.3, 3.3},    {60, 50, QRect(40, 30, 20, 20), 2.6, 2.6},
        {60, 50, QRect(10, 25, 40, 1), 4.0, 4.0},  {60, 50, QRect(31, 5, 1, 40), 4.0, 4.0},
        {60, 50, QRect(), 3.0, 3.0},               {70, 60, QRect(20, 20, 10, 10), 6.5, 0.0},
        {70, 60, QRect(20, 20, 10, 10), 0.0, 2.5}, {97, 61, QRect(30, 2, 30, 50), 12.5, 12.5},
    };
    for (const Case& c : cases) {
        const std::vector<float> noise = noiseField(c.width, c.height);
        std::vector<float> source(noise.size(), 0.0f);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (c.shape.contains(x, y)) {
                    source[static_cast<size_t>(y) * c.width + x] = noise[static_cast<size_t>(y) * c.width + x];
                }
            }
        }
        std::vector<float> blurred = source;
        blurCoverage(blurred, c.width, c.height, c.sigmaX, c.sigmaY);
        // The line-by-line definition, one axis then the other, over the whole field.
        std::vector<float> expected = source;
        for (int y = 0; c.sigmaX > 0.0 && y < c.height; ++y) {
            std::vector<float> line(expected.begin() + static_cast<long>(y) * c.width,
                                    expected.begin() + static_cast<long>(y + 1) * c.width);
            referenceLine(line, c.sigmaX);
            std::copy(line.begin(), line.end(), expected.begin() + static_cast<long>(y) * c.width);
        }
        for (int x = 0; c.sigmaY > 0.0 && x < c.width; ++x) {
            std::vector<float> line(static_cast<size_t>(c.height));
            for (int y = 0; y < c.height; ++y) {
                line[static_cast<size_t>(y)] = expected[static_cast<size_t>(y) * c.width + x];
            }
            referenceLine(line, c.sigmaY);
            for (int y = 0; y < c.height; ++y) {
                expected[static_cast<size_t>(y) * c.width + x] = line[static_cast<size_t>(y)];
            }
        }
        int differing = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            differing += blurred[i] != expected[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << c.width << "x" << c.height << " shape at " << c.shape.x() << "," << c.shape.y();
    }
}

}  // namespace
}  // namespace orvelle
