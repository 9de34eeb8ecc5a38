/*
 * Compares pictures pixel by pixel and turns the result into a GoogleTest assertion. A golden
 * check loads its reference and hands over to the general comparison, which measures the
 * difference, judges it against the caller's limits and keeps pictures of a failure on disk. In
 * update mode the golden is written and no comparison takes place.
 */
#include "support/golden_image.h"

#include <cstdlib>

#include <QDir>
#include <QFileInfo>

namespace orvelle::testing {
namespace {

QString failureFolder() {
    const QString folder = QStringLiteral(ORVELLE_TEST_OUTPUT_DIR "/goldens");
    QDir().mkpath(folder);
    return folder;
}

void keepFailure(const QString& name, const QImage& actual, const QImage& difference) {
    // An empty name means the caller wants no pictures kept.
    if (name.isEmpty()) {
        return;
    }
    const QString folder = failureFolder();
    actual.save(folder + QLatin1Char('/') + name + QStringLiteral(".actual.png"));
    if (!difference.isNull()) {
        difference.save(folder + QLatin1Char('/') + name + QStringLiteral(".difference.png"));
    }
}

}  // namespace

ImageDifference compareImages(const QImage& actual, const QImage& expected, int channelTolerance) {
    ImageDifference result;
    if (actual.size() != expected.size()) {
        // The counts stay zero and the difference picture null, so callers must look at sameSize
        // before they read the shares.
        result.sameSize = false;
        return result;
    }
    // One format gives both pictures four bytes a pixel in the same order. Premultiplying makes
    // the colour hidden under a fully transparent pixel count for nothing.
    const QImage a = actual.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage b = expected.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Left unfilled, since the loop below writes every pixel.
    result.difference = QImage(a.size(), QImage::Format_RGB32);
    qint64 deltaSum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(result.difference.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            int delta = 0;
            for (int c = 0; c < 4; ++c) {
                const int channelDelta = std::abs(pa[x * 4 + c] - pb[x * 4 + c]);
                // The worst channel decides whether the pixel differs, while the sum feeds the
                // mean. Channel deltas of 3, 0, 1 and 0 at tolerance 2 make one differing pixel
                // and add 4 to the sum.
                delta = std::max(delta, channelDelta);
                deltaSum += channelDelta;
            }
            result.largestChannelDelta = std::max(result.largestChannelDelta, delta);
            if (delta > channelTolerance) {
                ++result.differingPixels;
                out[x] = qRgb(255, 0, 0);
            } else {
                // Byte 3 is alpha, so the grey shows the shape of the picture: an opaque pixel
                // gives 255 / 4 = 63 and a transparent one black.
                const int grey = pa[x * 4 + 3] / 4;
                out[x] = qRgb(grey, grey, grey);
            }
        }
    }
    const qint64 total = static_cast<qint64>(a.width()) * a.height();
    // Two empty pictures have no pixels to divide by and count as equal.
    result.differingShare = total > 0 ? static_cast<double>(result.differingPixels) / static_cast<double>(total) : 0.0;
    result.meanChannelDelta = total > 0 ? static_cast<double>(deltaSum) / static_cast<double>(4 * total) : 0.0;
    return result;
}

::testing::AssertionResult imagesMatch(const QImage& actual, const QImage& expected, int channelTolerance,
                                       double maxDifferingShare, const QString& nameForFailures) {
    const ImageDifference diff = compareImages(actual, expected, channelTolerance);
    if (!diff.sameSize) {
        // There is no difference picture for unequal sizes, so just the actual one is kept.
        keepFailure(nameForFailures, actual, QImage());
        return ::testing::AssertionFailure() << "sizes differ: " << actual.width() << "x" << actual.height()
                                             << " against " << expected.width() << "x" << expected.height();
    }
    // A share equal to the limit passes: at 0.002, a 100 x 100 picture may have 20 differing
    // pixels but not 21.
    if (diff.differingShare > maxDifferingShare) {
        keepFailure(nameForFailures, actual, diff.difference);
        return ::testing::AssertionFailure()
               << diff.differingPixels << " pixels (" << diff.differingShare * 100.0 << "%) differ by more than "
               << channelTolerance << " (largest " << diff.largestChannelDelta << ")"
               << (nameForFailures.isEmpty() ? std::string() : " - kept in " + failureFolder().toStdString());
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matchesGolden(const QImage& actual, const QString& name, int channelTolerance,
                                         double maxDifferingShare) {
    const QString path = QStringLiteral(ORVELLE_GOLDEN_DIR "/") + name + QStringLiteral(".png");
    if (qgetenv("ORVELLE_UPDATE_GOLDENS") == "1") {
        // The name may hold a subfolder, which save() would not create itself.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!actual.save(path)) {
            return ::testing::AssertionFailure() << "could not write golden " << path.toStdString();
        }
        return ::testing::AssertionSuccess();
    }
    QImage expected;
    if (!expected.load(path)) {
        // The picture is kept even without a golden, so it can be looked at before it is accepted
        // as one.
        keepFailure(name, actual, QImage());
        return ::testing::AssertionFailure()
               << "no golden " << path.toStdString() << " (write it with ORVELLE_UPDATE_GOLDENS=1)";
    }
    return imagesMatch(actual, expected, channelTolerance, maxDifferingShare, name);
}

}  // namespace orvelle::testing
