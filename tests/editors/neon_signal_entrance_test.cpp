#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "editors/model/text_creation_presets.h"
#include "text/paint/text_ai_frame_renderer.h"

namespace orvelle {
namespace {

// The "Neon Signal" title as the picture shows it in its title placement on a 1080p frame.
QImage neonSignalAt(double atMs) {
    TextOverlayData::Ptr data;
    for (const TextCreationPreset& preset : textCreationPresets()) {
        if (preset.id == "neonSignal") {
            data = preset.data;
        }
    }
    EXPECT_TRUE(data);
    QImage image = makeCanvasImage(1229, 238);
    if (!data) {
        return image;
    }
    QPainter painter(&image);
    Canvas canvas(painter);
    TextAiRenderCaches caches;
    paintAnimatedText(canvas, QSizeF(image.size()), *data, {atMs, 4000}, 1080, caches);
    return image;
}

// Alpha summed over rows [from, to) of the picture, in whole pixels.
double alphaOfRows(const QImage& image, int from, int to) {
    double sum = 0.0;
    for (int y = from; y < to; ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            sum += line[x * 4 + 3];
        }
    }
    return sum / 255.0;
}

// The bloom entrance widens the glow at its start and lets it in with the letters: 0.1 s in, the
// block (whose centre order starts it a tenth of the phase late) is at a third of its opacity and
// its glow boost near 2, so the glow reaches further above the letters than at 0.45 s, where the
// title is nearly settled and its glow narrower, while the picture as a whole, glow and letters at
// that opacity, holds less than half of what it holds then.
TEST(NeonSignalEntrance, TheGlowBloomsWideAndFaintThenSettlesNarrowAndFull) {
    const QImage early = neonSignalAt(100);
    const QImage settled = neonSignalAt(450);
    // The top rows hold only glow: the letters start below row 85.
    const double earlyHalo = alphaOfRows(early, 0, 30);
    const double settledHalo = alphaOfRows(settled, 0, 30);
    const double earlyWhole = alphaOfRows(early, 0, early.height());
    const double settledWhole = alphaOfRows(settled, 0, settled.height());
    EXPECT_GT(settledWhole, 10000.0);
    EXPECT_GT(earlyHalo, 1.3 * settledHalo) << earlyHalo << " against " << settledHalo;
    EXPECT_LT(earlyWhole, 0.6 * settledWhole) << earlyWhole << " against " << settledWhole;
    // Nothing is drawn before the delayed start.
    EXPECT_EQ(alphaOfRows(neonSignalAt(50), 0, early.height()), 0.0);
}

}  // namespace
}  // namespace orvelle
