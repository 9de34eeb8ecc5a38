// The studio's confirmation dialog as it is drawn: its two actions stand side by side at one
// height, whether the accepting one is the red destructive fill or the accent fill.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <cstdlib>
#include <map>

#include "support/event_loop.h"
#include "support/test_paths.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/confirm_dialog.h"

namespace orvelle {
namespace {

int distance(QRgb left, QRgb right) {
    return std::abs(qRed(left) - qRed(right)) + std::abs(qGreen(left) - qGreen(right)) +
           std::abs(qBlue(left) - qBlue(right));
}

// The commonest colour of a picture: the ground its parts stand on.
QRgb groundOf(const QImage& shot) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
    }
    QRgb ground = 0;
    int most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            ground = colour;
            most = count;
        }
    }
    return ground;
}

// The first and last rows of `region` in which anything apart from `ground` is drawn: the painted
// height of a button, its fill or its outline.
std::pair<int, int> paintedRows(const QImage& shot, const QRect& region, QRgb ground) {
    int top = -1;
    int bottom = -1;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (distance(shot.pixel(x, y), ground) > 24) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return {top, bottom};
}

struct DialogCase {
    const char* name;
    bool destructive;
};

class ConfirmDialogLook : public ::testing::TestWithParam<DialogCase> {};

TEST_P(ConfirmDialogLook, CancelAndTheAcceptingActionStandAtOneHeight) {
    // As in the studio, whose palette every window takes; the program's own comes back after.
    const QPalette before = QGuiApplication::palette();
    theme::useStudioPaletteEverywhere();
    const auto restore = qScopeGuard([&before] { QGuiApplication::setPalette(before); });
    QWidget window;
    window.resize(480, 320);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QDialog* dialog = confirmDialog(
        &window, {QStringLiteral("confirm-under-test"), QStringLiteral("Delete track"),
                  new QLabel(QStringLiteral("Delete \"Sea\"?")), QStringLiteral("Delete"), GetParam().destructive});
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("dialogCancel"));
    auto* accept = dialog->findChild<QPushButton*>(QStringLiteral("dialogAccept"));
    ASSERT_TRUE(cancel && accept);
    testing::drainEvents();

    EXPECT_EQ(cancel->geometry().top(), accept->geometry().top());
    EXPECT_EQ(cancel->height(), accept->height());
    // As drawn: Cancel's outline and the accepting fill cover the same rows.
    const QImage shot = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(testing::testOutputFolder(QStringLiteral("theme")) + QStringLiteral("/confirm_dialog_") +
              QString::fromLatin1(GetParam().name) + QStringLiteral(".png"));
    const QRgb ground = groundOf(shot);
    const QRect row = cancel->geometry().united(accept->geometry()).adjusted(0, -6, 0, 6);
    const auto [cancelTop, cancelBottom] =
        paintedRows(shot, QRect(cancel->geometry().left(), row.top(), cancel->width(), row.height()), ground);
    const auto [acceptTop, acceptBottom] =
        paintedRows(shot, QRect(accept->geometry().left(), row.top(), accept->width(), row.height()), ground);
    EXPECT_GE(cancelTop, 0) << "Cancel is not drawn";
    EXPECT_NEAR(cancelTop, acceptTop, 1);
    EXPECT_NEAR(cancelBottom, acceptBottom, 1);
    dialog->close();
}

INSTANTIATE_TEST_SUITE_P(Fills, ConfirmDialogLook,
                         ::testing::Values(DialogCase{"destructive", true}, DialogCase{"accent", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvelle
