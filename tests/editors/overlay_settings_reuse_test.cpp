#include "editors/view/overlay_settings_right_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "editors/model/stopwatch_marker_at_playhead.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/selected_overlay_settings.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/studio_state_fixture.h"
#include "support/timeline_builders.h"
#include "text/model/text_overlay_data.h"
#include "theme/paint/studio_theme.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

using enum StopwatchAction;

// What a body shows a person once the event loop has turned (rows added to a shown layout show
// then): every visible text, value and choice below it, in widget order, a line each.
std::string shownValues(const QWidget* body) {
    drainEvents();
    QStringList shown;
    if (!body) {
        return {};
    }
    for (const QWidget* widget : body->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(body)) {
            continue;
        }
        const QString name = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ');
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            shown << name + label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            shown << name + button->text() + (button->isChecked() ? QStringLiteral(" [on]") : QString()) +
                         (button->isEnabled() ? QString() : QStringLiteral(" [off]"));
        } else if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget)) {
            shown << name + QString::number(slider->value());
        } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
            shown << name + box->currentText();
        } else if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
            shown << name + line->text();
        } else if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) {
            shown << name + text->toPlainText();
        }
    }
    return shown.join(QLatin1Char('\n')).toStdString();
}

OverlayClip::Ptr stopwatchClip(const std::string& id, int row, StopwatchOverlayData::Changes changes) {
    auto clip = std::make_shared<OverlayClip>(*overlayClip(id, row, 0, 8000, kStopwatchOverlayClipId));
    clip->stopwatch = StopwatchOverlayData().copyWith(changes);
    return clip;
}

OverlayClip::Ptr textClip(const std::string& id, int row, const std::string& content) {
    auto clip = std::make_shared<OverlayClip>(*overlayClip(id, row, 0, 8000, "textOverlay"));
    clip->text = TextOverlayData::defaultOverlay()->copyWith({.content = content});
    return clip;
}

// Clips of every card that serves more than one selection, each pair as unlike as its fields
// allow, and the right panel over them at its real width.
class OverlaySettingsReuseTest : public ::testing::Test {
protected:
    OverlaySettingsReuseTest() {
        auto mapOne = std::make_shared<OverlayClip>(*overlayClip("map-1", 6, 0, 8000, "map"));
        mapOne->dataRange = OverlayDataRange::fullRecording;
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline = timelineOf(
            {videoClip("v", 0, 10000)},
            {stopwatchClip("sw-1", 0,
                           {.accentColor = 0xFFF97316u,
                            .backgroundOpacity = 0.25,
                            .design = StopwatchDesign::detailed,
                            .markers = std::vector<StopwatchMarker>{{.timeMs = 500, .action = start},
                                                                    {.timeMs = 2500, .action = stop}},
                            .precision = StopwatchPrecision::hundredths}),
             stopwatchClip("sw-2", 1, {.backgroundOpacity = 0.9}),
             overlayClip("air-1", 2, 0, 8000, "airspeed"), overlayClip("att-1", 3, 0, 8000, "attitude"),
             textClip("txt-1", 4, "First words"), textClip("txt-2", 5, "Second"), mapOne,
             overlayClip("map-2", 7, 0, 8000, "map"), overlayClip("trk-1", 8, 0, 8000, "trackOutline")});
        project_.loadProject(project);
        // The map's route span shows in overview mode only.
        studio().setMapSettings(MapOverlaySettings().copyWith({.mode = MapViewMode::overview}));
    }

    OverlaySettingsRightPanel* open(std::unique_ptr<QWidget>& host) {
        host = std::make_unique<QWidget>();
        host->setPalette(theme::studioPalette());
        host->setStyleSheet(theme::studioStyleSheet());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* panel = new OverlaySettingsRightPanel({&studio(), nullptr, &project_}, host.get());
        layout->addWidget(panel);
        host->resize(340, 1400);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return panel;
    }

    // What a panel opened now on the selection shows.
    std::string freshlyShown() {
        std::unique_ptr<QWidget> host;
        OverlaySettingsRightPanel* fresh = open(host);
        return shownValues(fresh->cardList()->card()->body());
    }

    StudioState& studio() { return fixture_.studio(); }

    StudioFixture fixture_;
    ProjectState project_{nullptr};
};

}  // namespace

// A body kept from an earlier selection and brought to a new one shows exactly what a panel
// opened on the new one shows: no value of the clip before it stays behind.
TEST_F(OverlaySettingsReuseTest, EverySwitchShowsTheNewClipsValuesAsAFreshPanelDoes) {
    struct Case {
        const char* name;
        std::vector<std::string> selections;  // the last is the one checked
        bool sameWidget;                      // the last two share the body's widget
    };
    const Case cases[] = {
        {"stopwatch to stopwatch", {"sw-1", "sw-2"}, true},
        {"stopwatch back to the first", {"sw-2", "sw-1"}, true},
        {"stopwatch through a gauge", {"sw-1", "air-1", "sw-2"}, false},
        {"map to map", {"map-1", "map-2"}, true},
        {"map back through a stopwatch", {"map-2", "sw-1", "map-1"}, false},
        {"gauge to another gauge", {"air-1", "att-1"}, false},
        {"gauge shown again", {"air-1", "att-1", "air-1"}, false},
        {"text to text", {"txt-1", "txt-2"}, false},
        {"text through a gauge", {"txt-2", "air-1", "txt-1"}, false},
        {"frame alone to stopwatch", {"trk-1", "sw-2"}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        project_.selectOverlayClip(std::nullopt);
        std::unique_ptr<QWidget> host;
        OverlaySettingsRightPanel* panel = open(host);
        SelectedOverlaySettings& card = *panel->cardList()->card();
        const QWidget* before = nullptr;
        for (const std::string& clipId : test.selections) {
            before = card.body();
            project_.selectOverlayClip(clipId);
        }
        ASSERT_NE(card.body(), nullptr);
        EXPECT_EQ(card.body() == before, test.sameWidget);
        const std::string shown = shownValues(card.body());
        EXPECT_EQ(shown, freshlyShown());
    }
}

// A gauge card kept hidden while another shows catches up with a change made meanwhile.
TEST_F(OverlaySettingsReuseTest, KeptGaugeCardShowsSettingsChangedWhileItWasHidden) {
    std::unique_ptr<QWidget> host;
    OverlaySettingsRightPanel* panel = open(host);
    SelectedOverlaySettings& card = *panel->cardList()->card();
    project_.selectOverlayClip("air-1");
    QWidget* airspeed = card.body();
    project_.selectOverlayClip("att-1");
    studio().setAirspeedUnit(AviationAirspeedUnit::kph);
    studio().setGaugeBackgroundOpacity(0.35);
    project_.selectOverlayClip("air-1");
    EXPECT_EQ(card.body(), airspeed) << "the airspeed card was built again";
    const std::string shown = shownValues(card.body());
    EXPECT_EQ(shown, freshlyShown());
}

// Closed and opened again, the panel shows its selection as a newly opened one: the stopwatch
// editor starts over, a text editor is new.
TEST_F(OverlaySettingsReuseTest, ReopenedPanelStartsItsEditorsAfresh) {
    std::unique_ptr<QWidget> host;
    OverlaySettingsRightPanel* panel = open(host);
    SelectedOverlaySettings& card = *panel->cardList()->card();
    project_.selectOverlayClip("txt-1");
    const QWidget* text = card.body();
    ASSERT_NE(text, nullptr);
    panel->hide();
    // Changed while the panel is closed: the reopened panel shows it.
    project_.selectOverlayClip("sw-1");
    panel->show();
    const std::string stopwatch = shownValues(card.body());
    EXPECT_EQ(stopwatch, freshlyShown());
    panel->hide();
    project_.selectOverlayClip("txt-1");
    panel->show();
    EXPECT_NE(card.body(), nullptr);
    const std::string reopened = shownValues(card.body());
    EXPECT_EQ(reopened, freshlyShown());
}

// The gauge cards built ahead, hidden, before any gauge is selected: the first selection of a
// gauge shows the card built ahead, not a new one, and it shows what a card built at that
// selection shows, also after settings changed while it waited.
TEST_F(OverlaySettingsReuseTest, CardsBuiltAheadShowWhatCardsBuiltAtTheirShowingShow) {
    std::vector<std::function<void()>> turns;
    const AfterThisFrame queued = [&turns](QObject*, std::function<void()> task) { turns.push_back(std::move(task)); };
    const auto host = [](QWidget* content) {
        auto frame = std::make_unique<QWidget>();
        frame->setPalette(theme::studioPalette());
        frame->setStyleSheet(theme::studioStyleSheet());
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content->setParent(frame.get());
        layout->addWidget(content);
        frame->resize(340, 1400);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    };
    const OverlayCardModels models{&studio(), nullptr, &project_};
    auto* ahead = new OverlayCardList(models, {.showSettings = true, .buildCardsAhead = queued});
    const auto aheadHost = host(ahead);
    std::size_t built = 0;
    while (!turns.empty()) {
        ASSERT_LT(built++, 100u) << "the cards ahead never end";
        const auto turn = std::move(turns.front());
        turns.erase(turns.begin());
        turn();
    }
    const auto bodiesAhead = ahead->card()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_GE(built, 2u) << "one turn for each card built ahead, and the last finds none left";
    studio().setAirspeedUnit(AviationAirspeedUnit::kph);
    studio().setGaugeBackgroundOpacity(0.35);

    auto* atShowing = new OverlayCardList(models, {.showSettings = true});
    const auto atShowingHost = host(atShowing);
    for (const char* clipId : {"air-1", "att-1"}) {
        SCOPED_TRACE(clipId);
        project_.selectOverlayClip(std::string(clipId));
        ASSERT_NE(ahead->card()->body(), nullptr);
        EXPECT_TRUE(bodiesAhead.contains(ahead->card()->body())) << "the card was built at the selection";
        EXPECT_NE(atShowing->card()->body(), nullptr);
        const std::string shown = shownValues(ahead->card()->body());
        EXPECT_EQ(shown, shownValues(atShowing->card()->body()));
        EXPECT_TRUE(turns.empty());
    }
}
