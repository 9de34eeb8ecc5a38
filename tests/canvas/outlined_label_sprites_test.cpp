#include <QImage>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "canvas/paint/outlined_label_sprites.h"

namespace orvelle {
namespace {

CanvasTextStyle tapeLabel(double size) {
    CanvasTextStyle style;
    style.family = QStringLiteral("Inter");
    style.fontSize = size;
    style.fontWeight = 800;
    style.color = 0xFFF59E0Bu;
    style.letterSpacing = 0.5;
    return style;
}

// A tape's labels at places a sixteenth of a pixel apart, the way a scrolling compass lays them,
// drawn by the calling thread's sprites.
QImage tapeAt(double shift) {
    QImage image(360, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 30, 40, 160));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    OutlinedLabelSprites& sprites = OutlinedLabelSprites::forCurrentThread();
    const std::array<const char*, 4> texts{"N", "NE", "030", "E"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        sprites.drawCentred(painter, QString::fromLatin1(texts[i]), tapeLabel(i % 2 == 0 ? 26.0 : 22.0), 0xF22B1600u,
                            3.4, QPointF(40.0 + 85.0 * static_cast<double>(i) + shift, 40.0), i == 3 ? 0.55 : 1.0);
    }
    return image;
}

// The frame workers of an export share one set of sprites: what one thread made, another lays
// without making it again, the same pixels; threads drawing at once each get the picture one
// thread alone draws.
TEST(OutlinedLabelSprites, ThreadsShareTheSpritesOneOfThemMade) {
    const std::vector<double> shifts{0.0, 0.0625, 0.4375, 3.9375};
    std::vector<QImage> alone;
    std::thread first([&] {
        for (const double shift : shifts) {
            alone.push_back(tapeAt(shift));
        }
    });
    first.join();
    const std::size_t kept = OutlinedLabelSprites::forCurrentThread().size();
    std::vector<QImage> again;
    std::thread second([&] {
        for (const double shift : shifts) {
            again.push_back(tapeAt(shift));
        }
    });
    second.join();
    EXPECT_EQ(OutlinedLabelSprites::forCurrentThread().size(), kept) << "the second thread made sprites again";
    ASSERT_EQ(again.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(again[i], alone[i]) << "at shift " << shifts[i];
    }

    constexpr int kThreads = 4;
    std::array<std::vector<QImage>, kThreads> together;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Places none drew before, in another order on each thread, so they make sprites at once.
            for (int step = 0; step < 12; ++step) {
                together[static_cast<std::size_t>(t)].push_back(tapeAt(7.0 + ((step + 3 * t) % 12) / 16.0));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int step = 0; step < 12; ++step) {
            EXPECT_EQ(together[static_cast<std::size_t>(t)][static_cast<std::size_t>(step)],
                      tapeAt(7.0 + ((step + 3 * t) % 12) / 16.0))
                << "thread " << t << " step " << step;
        }
    }
}

}  // namespace
}  // namespace orvelle
