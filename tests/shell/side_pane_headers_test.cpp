// The side panes of the whole studio, opened one after another from the rail as a user does: each
// sets its header where the others set theirs, so the title does not jump as one pane replaces
// another.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include <cstdlib>
#include <map>
#include <string>

#include "shell/view/studio_shell.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/region_colours.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "theme/view/panel_header.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

struct SidePane {
    const char* id;
    const char* title;
    void (StudioState::*toggle)();
};

// Where a header lies and the first row in which its title's ink is drawn, in the window.
struct HeaderPlace {
    QRect header;
    QRect title;
    int titleInkTop = -1;
};

TEST(SidePaneHeaders, EverySidePaneSetsItsHeaderWhereTheOthersDo) {
    ScopedUserFolders folders;
    StudioProgram program;
    ASSERT_TRUE(program.started());
    const SidePane panes[] = {
        {"text", "Text", &StudioState::toggleTextPanel},
        {"aiAudio", "Audio", &StudioState::toggleAiAudioPanel},
        {"gauges", "Gauges", &StudioState::toggleGaugesPanel},
        {"transitions", "Transitions", &StudioState::toggleTransitionsPanel},
    };
    std::map<std::string, HeaderPlace> places;
    for (const SidePane& pane : panes) {
        (program.studio().*pane.toggle)();
        QWidget* shown = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            shown = program.shell().leftPane();
            const auto* slot = shown ? shown->parentWidget() : nullptr;
            return shown && shown->isVisible() && slot && slot->width() >= shown->width() &&
                   program.studio().leftPanelId() == pane.id;
        })) << pane.id
            << " never opened";
        auto* header = shown->findChild<PanelHeader*>();
        ASSERT_NE(header, nullptr) << pane.id << " has no panel header";
        EXPECT_EQ(header->titleLabel()->text(), QString::fromLatin1(pane.title));
        const QImage shot = program.screenshot();
        shot.save(testOutputFolder(QStringLiteral("shell")) + QStringLiteral("/side_pane_") +
                  QString::fromLatin1(pane.id) + QStringLiteral(".png"));
        HeaderPlace place;
        place.header = program.regionOf(header);
        place.title = program.regionOf(header->titleLabel());
        place.titleInkTop = firstInkRow(shot, place.title);
        EXPECT_GE(place.titleInkTop, 0) << pane.id << "'s title is not drawn";
        places[pane.id] = place;
    }
    const HeaderPlace& text = places.at("text");
    for (const auto& [id, place] : places) {
        EXPECT_EQ(place.header.top(), text.header.top()) << id;
        EXPECT_EQ(place.header.height(), text.header.height()) << id;
        EXPECT_EQ(place.header.width(), text.header.width()) << id << "'s header is inset";
        EXPECT_EQ(place.title.left(), text.title.left()) << id;
        EXPECT_NEAR(place.titleInkTop, text.titleInkTop, 1) << id << "'s title is drawn at another height";
    }
}

}  // namespace
