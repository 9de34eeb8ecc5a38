#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"

namespace orvelle {
namespace {

// Premultiplied pixels from a fixed sequence: alpha anywhere in 0..255, each colour at most it.
QImage noiseImage(int width, int height) {
    QImage image = makeCanvasImage(width, height);
    uint32_t state = 12345u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const uint32_t alpha = next();
            for (int c = 0; c < 3; ++c) {
                line[x * 4 + c] = static_cast<uchar>(alpha == 0 ? 0 : next() % (alpha + 1));
            }
            line[x * 4 + 3] = static_cast<uchar>(alpha);
        }
    }
    return image;
}

// The Gaussian of `sigma` cut at `reach` sigmas, in double precision, one axis after the other,
// with nothing past the edges: what the fixed-point blur stands for.
QImage plainGaussian(const QImage& source, double sigma, double reach) {
    const int radius = static_cast<int>(std::ceil(reach * sigma));
    std::vector<double> weights(static_cast<size_t>(2 * radius + 1));
    double total = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        weights[static_cast<size_t>(i + radius)] = std::exp(-(i * i) / (2.0 * sigma * sigma));
        total += weights[static_cast<size_t>(i + radius)];
    }
    for (double& weight : weights) {
        weight /= total;
    }
    const int width = source.width();
    const int height = source.height();
    std::vector<double> values(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 4; ++x) {
            values[static_cast<size_t>(y) * width * 4 + x] = source.constScanLine(y)[x];
        }
    }
    std::vector<double> rows(values.size(), 0.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int i = -radius; i <= radius; ++i) {
                if (x + i < 0 || x + i >= width) {
                    continue;
                }
                for (int c = 0; c < 4; ++c) {
                    rows[(static_cast<size_t>(y) * width + x) * 4 + c] +=
                        weights[static_cast<size_t>(i + radius)] * values[(static_cast<size_t>(y) * width + x + i) * 4 + c];
                }
            }
        }
    }
    QImage result = makeCanvasImage(width, height);
    for (int y = 0; y < height; ++y) {
        uchar* line = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (int i = -radius; i <= radius; ++i) {
                    if (y + i >= 0 && y + i < height) {
                        sum += weights[static_cast<size_t>(i + radius)] *
                               rows[(static_cast<size_t>(y + i) * width + x) * 4 + c];
                    }
                }
                line[x * 4 + c] = static_cast<uchar>(std::clamp(std::lround(sum), 0L, 255L));
            }
        }
    }
    return result;
}

int largestChannelDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width() * 4; ++x) {
            largest = std::max(largest, std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]));
        }
    }
    return largest;
}

// The exact blur (every sigma through blurImageExactly, small ones through blurImage) is the
// Gaussian to within the rounding of its 16-bit weights, in the middle of an image and at its edges,
// on images narrower and shorter than the kernel, and on a single row or column.
TEST(ExactBlur, MatchesThePlainGaussianInsideAndAtTheEdges) {
    struct Case {
        int width;
        int height;
        double sigma;
    };
    const Case cases[] = {{37, 29, 0.3}, {37, 29, 1.2}, {37, 29, 1.9}, {23, 41, 3.4},
                          {5, 4, 1.7},   {3, 40, 2.6},  {40, 1, 1.5},  {1, 33, 4.0}};
    for (const Case& c : cases) {
        const QImage source = noiseImage(c.width, c.height);
        QImage exactly = source;
        blurImageExactly(exactly, c.sigma);
        EXPECT_LE(largestChannelDifference(exactly, plainGaussian(source, c.sigma, 4.0)), 1)
            << c.width << "x" << c.height << " sigma " << c.sigma;
        if (c.sigma < 2.0) {
            QImage small = source;
            blurImage(small, c.sigma, c.sigma);
            EXPECT_LE(largestChannelDifference(small, plainGaussian(source, c.sigma, 3.0)), 1)
                << c.width << "x" << c.height << " sigma " << c.sigma;
        }
    }
}

}  // namespace
}  // namespace orvelle
