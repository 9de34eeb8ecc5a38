#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace orvelle::testing {

// How two pictures differ: a pixel differs when any channel (premultiplied RGBA) is off by more
// than the tolerance.
struct ImageDifference {
    bool sameSize = true;
    qint64 differingPixels = 0;
    double differingShare = 0.0;  // of all pixels
    int largestChannelDelta = 0;
    double meanChannelDelta = 0.0;  // over every channel of every pixel
    QImage difference;  // differing pixels red on black, the rest dimmed grey
};

ImageDifference compareImages(const QImage& actual, const QImage& expected, int channelTolerance);

// Passes when at most `maxDifferingShare` of the pixels differ by more than `channelTolerance`.
::testing::AssertionResult imagesMatch(const QImage& actual, const QImage& expected, int channelTolerance,
                                       double maxDifferingShare, const QString& nameForFailures = QString());

// Compares against tests/goldens/<name>.png. With ORVELLE_UPDATE_GOLDENS=1 the golden is written
// instead (and the check passes). A failure keeps <name>.actual.png and <name>.difference.png
// under the build tree's test-output/goldens folder.
::testing::AssertionResult matchesGolden(const QImage& actual, const QString& name, int channelTolerance = 2,
                                         double maxDifferingShare = 0.002);

}  // namespace orvelle::testing
