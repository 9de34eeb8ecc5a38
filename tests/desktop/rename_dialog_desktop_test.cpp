// The project rename dialog of the real `orvelle` as openbox frames it on a private X server: the
// header's project-name chip is clicked by hand, and the dialog's title bar shows "Rename project"
// whole. The title's width is read from the manager's own drawing: the columns of the title bar
// that carry the label's ink, between the window's icon and the buttons, against the text's width
// in the manager's title font (its default theme: sans, 8 points, bold).
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>

#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "shell/view/project_name_chip.h"
#include "support/test_http_server.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

constexpr QSize kRenameScreen{1600, 900};

// The manager's frame around a client window: left, right, top and bottom, as it publishes them.
std::optional<std::vector<int>> frameExtents(XSession& session, unsigned long window) {
    QProcess xprop;
    xprop.setProcessEnvironment(session.environment());
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                          QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0) return std::nullopt;
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 4"
    const QString text = QString::fromUtf8(xprop.readAllStandardOutput());
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0) return std::nullopt;
    std::vector<int> extents;
    for (const QString& part : text.mid(equals + 1).split(QLatin1Char(','))) {
        bool ok = false;
        extents.push_back(part.trimmed().toInt(&ok));
        if (!ok) return std::nullopt;
    }
    if (extents.size() != 4) return std::nullopt;
    return extents;
}

// Runs of columns of `bar` where some pixel stands out from its row's commonest colour (the title
// bar's gradient runs down, so each row has one ground), joined across gaps narrower than `gap`.
std::vector<std::pair<int, int>> inkedRuns(const QImage& bar, int gap) {
    std::vector<bool> inked(std::size_t(bar.width()), false);
    for (int y = 0; y < bar.height(); ++y) {
        std::map<QRgb, int> counts;
        for (int x = 0; x < bar.width(); ++x) ++counts[bar.pixel(x, y)];
        QRgb ground = 0;
        int most = -1;
        for (const auto& [colour, count] : counts) {
            if (count > most) {
                most = count;
                ground = colour;
            }
        }
        const QColor groundColour(ground);
        for (int x = 0; x < bar.width(); ++x) {
            const QColor pixel = bar.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - groundColour.red()) + std::abs(pixel.green() - groundColour.green()) +
                                 std::abs(pixel.blue() - groundColour.blue());
            if (distance > 90) inked[std::size_t(x)] = true;
        }
    }
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < bar.width(); ++x) {
        if (!inked[std::size_t(x)]) continue;
        if (!runs.empty() && x - runs.back().second <= gap) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    return runs;
}

TEST(RenameDialogDesktop, TheTitleBarShowsRenameProjectWhole) {
    TestHttpServer service;
    ServedStudio studio(service.baseUrl(), kRenameScreen, QStringLiteral("rename_dialog"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    auto* chip = studio.twin().workspace().headerCard()->findChild<ProjectNameChip*>();
    ASSERT_NE(chip, nullptr);
    const QRect onChip = studio.onScreen(chip);
    waitForStillScreen(session, studio.window().rect);
    session.click(onChip.center());

    std::optional<ShownWindow> dialog;
    ASSERT_TRUE(waitUntil([&] { return (dialog = session.windowTitled(QStringLiteral("Rename project"))).has_value(); },
                          30000))
        << "the chip opened no window titled \"Rename project\"";
    std::optional<std::vector<int>> extents;
    ASSERT_TRUE(waitUntil([&] { return (extents = frameExtents(session, dialog->id)).has_value(); }, 30000))
        << "openbox published no frame for the dialog";
    // Placed and drawn by now; read again where it settled.
    waitForStillScreen(session, QRect(QPoint(), kRenameScreen));
    dialog = session.windowTitled(QStringLiteral("Rename project"));
    ASSERT_TRUE(dialog);
    const int left = (*extents)[0];
    const int right = (*extents)[1];
    const int top = (*extents)[2];
    ASSERT_GT(top, 8) << "the dialog has no title bar";
    const QRect frame = dialog->rect.adjusted(-left, -top, right, 0);
    const QImage shot = session.screenshot();
    shot.save(studio.shots() + QStringLiteral("/01_rename_dialog.png"));
    shot.copy(frame.adjusted(-8, -8, 8, dialog->rect.height() + 8)).save(studio.shots() +
                                                                         QStringLiteral("/02_rename_dialog_close.png"));

    // The title bar, inside the frame's outer line and above the client.
    const QImage bar = shot.copy(QRect(frame.left() + 2, frame.top() + 2, frame.width() - 4, top - 4));
    const std::vector<std::pair<int, int>> runs = inkedRuns(bar, 6);
    ASSERT_GE(runs.size(), 2u) << "the title bar shows no label beside its buttons";
    // The label is the widest run; the icon and buttons are small marks on either side.
    std::size_t label = 0;
    for (std::size_t index = 0; index < runs.size(); ++index) {
        if (runs[index].second - runs[index].first > runs[label].second - runs[label].first) label = index;
    }
    const int inkWidth = runs[label].second - runs[label].first + 1;
    const int roomLeft = label > 0 ? runs[label - 1].second + 1 : 0;
    const int roomRight = label + 1 < runs.size() ? runs[label + 1].first : bar.width();

    QFont titleFont(QStringLiteral("Sans"));
    titleFont.setPointSizeF(8.0);
    titleFont.setBold(true);
    const QFontMetricsF metrics(titleFont);
    const double textWidth = metrics.horizontalAdvance(QStringLiteral("Rename project"));
    const double tightWidth = metrics.tightBoundingRect(QStringLiteral("Rename project")).width();
    // The whole title has the room it needs, and what is drawn is the whole title, not a shortened one.
    EXPECT_GE(roomRight - roomLeft, textWidth) << "the manager has " << roomRight - roomLeft
                                                << " px for a title " << textWidth << " px wide";
    EXPECT_NEAR(inkWidth, tightWidth, 0.06 * tightWidth + 2.0) << "the label's ink is " << inkWidth << " px wide";
}

}  // namespace
}  // namespace orvelle::testing
