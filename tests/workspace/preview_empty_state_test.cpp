// The empty picture's message as drawn at the sizes the picture takes: the full message where
// there is room, and at the smallest window (and beside open panels) a message that still fits
// whole inside the picture instead of running past its edges.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <cstdlib>

#include "support/test_paths.h"
#include "workspace/view/preview_messages.h"

namespace orvelle {
namespace {

int distance(QRgb left, QRgb right) {
    return std::abs(qRed(left) - qRed(right)) + std::abs(qGreen(left) - qGreen(right)) +
           std::abs(qBlue(left) - qBlue(right));
}

// Whether a pixel is the message's ink rather than the picture's dark gradient (whose darkest
// and lightest rows are #020617 and #0B1220).
bool isInk(QRgb pixel) {
    return distance(pixel, 0xFF0B1220) > 60 && distance(pixel, 0xFF020617) > 60;
}

int inkIn(const QImage& shot, const QRect& region) {
    int ink = 0;
    const QRect inside = region & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) ink += isInk(shot.pixel(x, y));
    }
    return ink;
}

// The pixels near the line below the title (#94A3B8).
int bodyInkIn(const QImage& shot) {
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) ink += distance(shot.pixel(x, y), 0xFF94A3B8) < 24;
    }
    return ink;
}

struct PictureCase {
    const char* name;
    QSize size;
    bool bodyShown;  // the line below the title has room
};

class PreviewEmptyStateFit : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PreviewEmptyStateFit, TheMessageFitsWholeInsideThePicture) {
    PreviewEmptyState state([] {});
    state.resize(GetParam().size);
    const QImage shot = state.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(testing::testOutputFolder(QStringLiteral("workspace")) + QStringLiteral("/preview_empty_state_") +
              QString::fromLatin1(GetParam().name) + QStringLiteral(".png"));

    // A message cut off by the picture's edges leaves its ink on them.
    const int w = shot.width();
    const int h = shot.height();
    EXPECT_EQ(inkIn(shot, QRect(0, 0, w, 4)), 0) << "ink on the picture's top edge";
    EXPECT_EQ(inkIn(shot, QRect(0, h - 4, w, 4)), 0) << "ink on the picture's bottom edge";
    EXPECT_EQ(inkIn(shot, QRect(0, 0, 4, h)), 0) << "ink on the picture's left edge";
    EXPECT_EQ(inkIn(shot, QRect(w - 4, 0, 4, h)), 0) << "ink on the picture's right edge";
    EXPECT_GT(inkIn(shot, shot.rect()), 100) << "no message";
    if (GetParam().bodyShown) {
        EXPECT_GT(bodyInkIn(shot), 12) << "the line below the title is left out where it has room";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewEmptyStateFit,
                         ::testing::Values(PictureCase{"wide_window", QSize(960, 540), true},
                                           // The picture of the smallest window the studio allows (1024 x 640).
                                           PictureCase{"smallest_window", QSize(253, 142), true},
                                           // The same window with a side pane and the right panel open.
                                           PictureCase{"beside_panels", QSize(160, 90), false},
                                           PictureCase{"squeezed", QSize(120, 68), false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvelle
