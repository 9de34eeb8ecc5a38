// The studio's pop-up menu as it is drawn: the row under the pointer must stay readable, its
// words and its icon both, whatever colour the item's icon was given for the rows at rest.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <optional>

#include "support/contrast.h"
#include "support/event_loop.h"
#include "support/region_colours.h"
#include "support/test_paths.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/studio_menu.h"

namespace orvelle {
namespace {

using testing::inkContrast;

// A row cut in two: the icon's column on the left and the words to its right, each inset from
// the row's edges so that the highlight's own outline stays out of it.
struct RowParts {
    QRect icon;
    QRect words;
};

RowParts partsOf(const QRect& row) {
    const QRect inside = row.adjusted(2, 6, -2, -6);
    const int split = inside.left() + 34;
    return {QRect(QPoint(inside.left(), inside.top()), QPoint(split, inside.bottom())),
            QRect(QPoint(split + 1, inside.top()), inside.bottomRight())};
}

// As in the studio, whose palette every window takes; the program's own comes back after.
class StudioPaletteWhileAlive {
public:
    StudioPaletteWhileAlive() : before_(QGuiApplication::palette()) { theme::useStudioPaletteEverywhere(); }
    ~StudioPaletteWhileAlive() { QGuiApplication::setPalette(before_); }
    StudioPaletteWhileAlive(const StudioPaletteWhileAlive&) = delete;
    StudioPaletteWhileAlive& operator=(const StudioPaletteWhileAlive&) = delete;

private:
    QPalette before_;
};

struct MenuCase {
    const char* name;
    QRgb iconColour;
};

class StudioMenuLook : public ::testing::TestWithParam<MenuCase> {};

TEST_P(StudioMenuLook, TheHighlightedRowKeepsItsWordsAndIconReadable) {
    const StudioPaletteWhileAlive studioPalette;
    QMenu menu;
    prepareStudioMenu(menu, QStringLiteral("studio-menu-under-test"));
    QAction* first = addStudioMenuItem(menu, theme::glyph::deleteOutline, QStringLiteral("Delete audio clip"),
                                       GetParam().iconColour);
    QAction* second = addStudioMenuItem(menu, theme::glyph::autoAwesome, QStringLiteral("Edit"), GetParam().iconColour);
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(testing::waitUntil([&] { return menu.isVisible(); }));
    menu.setActiveAction(first);
    ASSERT_TRUE(testing::waitUntil([&] { return menu.activeAction() == first; }));
    const QImage shot = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(testing::testOutputFolder(QStringLiteral("theme")) + QStringLiteral("/studio_menu_") +
              QString::fromLatin1(GetParam().name) + QStringLiteral(".png"));

    const RowParts highlighted = partsOf(menu.actionGeometry(first));
    EXPECT_GE(inkContrast(shot.copy(highlighted.words), 12), 4.5) << "the highlighted row's words";
    EXPECT_GE(inkContrast(shot.copy(highlighted.icon), 12), 4.5) << "the highlighted row's icon";
    // The rows at rest read as well on the menu's own ground.
    const RowParts resting = partsOf(menu.actionGeometry(second));
    EXPECT_GE(inkContrast(shot.copy(resting.words), 12), 4.5) << "a resting row's words";
    EXPECT_GE(inkContrast(shot.copy(resting.icon), 12), 4.5) << "a resting row's icon";
    menu.close();
}

// A row that cannot be chosen reads fainter than the rows that can: its words and its icon in
// white at 0.38 opacity over the menu's ground, with no brighter pass drawn under them.
TEST(StudioMenuDisabledRow, ReadsAsWhiteAtAThirdOverTheGround) {
    const StudioPaletteWhileAlive studioPalette;
    QMenu menu;
    prepareStudioMenu(menu, QStringLiteral("studio-menu-disabled-row"));
    QAction* enabled = addStudioMenuItem(menu, theme::glyph::deleteOutline, QStringLiteral("Fade in from black"));
    QAction* disabled = addStudioMenuItem(menu, theme::glyph::info, QStringLiteral("Show GPS Source"));
    disabled->setEnabled(false);
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(testing::waitUntil([&] { return menu.isVisible(); }));
    const QImage shot = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(testing::testOutputFolder(QStringLiteral("theme")) + QStringLiteral("/studio_menu_disabled.png"));

    const RowParts faded = partsOf(menu.actionGeometry(disabled));
    const QColor ground(testing::commonestColour(shot, faded.words));
    const auto overGround = [&ground](double alpha) {
        return QColor(qRound(ground.red() * (1 - alpha) + 255 * alpha), qRound(ground.green() * (1 - alpha) + 255 * alpha),
                      qRound(ground.blue() * (1 - alpha) + 255 * alpha));
    };
    const double expected = testing::contrastRatio(overGround(0.38), ground);
    const RowParts resting = partsOf(menu.actionGeometry(enabled));
    for (const auto& [part, area] : {std::pair{"words", faded.words}, std::pair{"icon", faded.icon}}) {
        SCOPED_TRACE(part);
        // Thin letters seldom reach their full ink: fainter than that is still the same ink.
        const double contrast = inkContrast(shot.copy(area), 12);
        EXPECT_LE(contrast, expected + 0.3) << "brighter than white at 0.38, which reads at " << expected;
        EXPECT_GE(contrast, 2.0) << "not drawn at all";
    }
    EXPECT_LT(inkContrast(shot.copy(faded.words), 12), inkContrast(shot.copy(resting.words), 12) - 3)
        << "the row that cannot be chosen stands out more than the one that can";
    menu.close();
}

INSTANTIATE_TEST_SUITE_P(IconColours, StudioMenuLook,
                         ::testing::Values(MenuCase{"default_icon", kStudioMenuIconColour},
                                           MenuCase{"light_grey_icon", 0xFFCBD5E1}, MenuCase{"red_icon", 0xFFEF4444}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvelle
