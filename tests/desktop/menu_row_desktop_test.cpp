// The real `orvelle` on a private X server with openbox: its window has one menu row. The
// program's "Orvelle" menu and the studio's "File" menu are titles of the strip at the window's
// top, whose divider line closes the row, and each title opens its own menu under the pointer.
#include <gtest/gtest.h>

#include <QDir>

#include <optional>
#include <vector>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "shell/view/project_file_menu_strip.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr QSize kMenuScreen{1600, 900};
constexpr int kStrip = ProjectFileMenuStrip::kHeight;
const QColor kDivider = QColor::fromRgba(0xFF1E293B);

// The first row of `top` drawn almost all across in the strip's divider colour; -1 when none.
int dividerRow(const QImage& top) {
    for (int y = 0; y < top.height(); ++y) {
        int matching = 0;
        for (int x = 0; x < top.width(); ++x) {
            matching += colourDistance(top.pixel(x, y), kDivider.rgb()) <= 12 ? 1 : 0;
        }
        if (matching >= top.width() * 9 / 10) return y;
    }
    return -1;
}

// The words drawn in `row` as column spans of ink (pixels far from the row's background, the
// colour of its first column), letters less than `gap` pixels apart counted as one word.
std::vector<QRect> wordsOf(const QImage& row, int gap) {
    const QRgb background = row.pixel(0, row.height() / 2);
    std::vector<QRect> words;
    int lastInk = -gap - 1;
    for (int x = 0; x < row.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < row.height() && !ink; ++y) {
            ink = colourDistance(row.pixel(x, y), background) > 150;
        }
        if (!ink) continue;
        if (x - lastInk > gap) {
            words.emplace_back(x, 0, 1, row.height());
        } else {
            words.back().setRight(x);
        }
        lastInk = x;
    }
    return words;
}

}  // namespace

TEST(MenuRowDesktop, TheWindowsMenusAndTheFileMenuShareOneRow) {
    // A service that answers every call with nothing, so no failure note covers the window.
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{204}; });
    ServedStudio studio(service.baseUrl(), kMenuScreen, QStringLiteral("menu_row"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    XSession& session = studio.session();
    std::optional<ShownWindow> window;
    waitForStillScreen(session, QRect(QPoint(), kMenuScreen));
    window = session.windowTitled(QStringLiteral("Orvelle"));
    ASSERT_TRUE(window);

    const QImage top = session.screenshot().copy(QRect(window->rect.topLeft(), QSize(window->rect.width(), 3 * kStrip)));
    top.save(studio.shots() + QStringLiteral("/01_top.png"));
    EXPECT_EQ(dividerRow(top), kStrip - 1) << "the strip's divider is not the foot of the window's first row";

    // Both titles are words of that first row, "Orvelle" before "File"; the row holds no others.
    const std::vector<QRect> titles = wordsOf(top.copy(0, 0, 400, kStrip - 1), 10);
    ASSERT_EQ(titles.size(), 2u) << "the first row does not hold the two menu titles";

    const QRect below(window->rect.topLeft() + QPoint(0, kStrip), QSize(360, 200));
    struct Row {
        const char* name;
        QRect title;
    };
    const std::vector<Row> rows = {{"Orvelle", titles[0]}, {"File", titles[1]}};
    for (const Row& row : rows) {
        const QImage closed = session.screenshot().copy(below);
        session.click(window->rect.topLeft() + row.title.center());
        ASSERT_TRUE(waitUntil([&] { return changedShare(closed, session.screenshot().copy(below)) > 0.02; }, 10000))
            << "the " << row.name << " menu did not open";
        waitForStillScreen(session, below);
        session.screenshot().copy(below).save(studio.shots() + QStringLiteral("/02_menu_") + QLatin1String(row.name) +
                                              QStringLiteral(".png"));
        session.key("Escape");
        ASSERT_TRUE(waitUntil([&] { return changedShare(closed, session.screenshot().copy(below)) < 0.01; }, 10000))
            << "Escape did not close the " << row.name << " menu";
    }
    EXPECT_EQ(studio.program().process().state(), QProcess::Running);
}
