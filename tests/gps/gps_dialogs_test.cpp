/*
 * Builds the GPS match dialog and the two detail views from made-up tracks and clips, then reads
 * back what a user would see. The helpers search a widget's children for detail lines, elided
 * labels and buttons, so the tests depend on shown texts and not on the layout. The dialog test
 * follows each way of closing through to the answer callback and the dialog's own deletion. The
 * source details test loads a project state first, because the view looks up tracks and telemetry
 * there by asset id.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gps/view/detail_line.h"
#include "gps/view/gps_match_details.h"
#include "gps/view/gps_source_details.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/timeline_builders.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {
namespace {

constexpr int64_t kRideStart = 1714557600000;  // 2024-05-01T10:00:00Z

// Every track starts at the same moment, so a position inside it converts to epoch time by adding
// kRideStart. The fixed sample count of 321 shows up again in the source details.
GpsAsset::Ptr track(const std::string& id, const std::string& name, int64_t lengthMs) {
    auto asset = std::make_shared<GpsAsset>();
    asset->assetId = id;
    asset->displayName = name;
    asset->filePath = "/tracks/" + id + ".gpx";
    asset->startEpochMs = kRideStart;
    asset->endEpochMs = kRideStart + lengthMs;
    asset->sampleCount = 321;
    return asset;
}

// The video side always starts at 0 and lasts as long as the GPS span, so GPS 120000-150000 gives
// video 0-30000. The epoch overlap is derived from the same two numbers, which keeps all three
// ranges equally long.
GpsTelemetryMatch match(const VideoClip::Ptr& clip, const GpsAsset::Ptr& gpsAsset, double gpsInMs, double gpsOutMs,
                        const std::string& videoPath = "/media/GX010001.MP4") {
    GpsTelemetryMatch made;
    made.mediaAsset = testing::mediaAsset("v1", 1920, 1080, 0, videoPath);
    made.videoClip = clip;
    made.gpsAsset = gpsAsset;
    made.overlapStartEpochMs = kRideStart + static_cast<int64_t>(gpsInMs);
    made.overlapEndEpochMs = kRideStart + static_cast<int64_t>(gpsOutMs);
    made.videoSourceInMs = 0;
    made.videoSourceOutMs = gpsOutMs - gpsInMs;
    made.gpsSourceInMs = gpsInMs;
    made.gpsSourceOutMs = gpsOutMs;
    return made;
}

// The label and value of every detail line, top to bottom.
std::vector<std::pair<std::string, std::string>> detailLines(const QWidget& widget) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const DetailLine* line : widget.findChildren<DetailLine*>()) {
        lines.emplace_back(line->label().toStdString(), line->value().toStdString());
    }
    return lines;
}

// Gives the first line with this label. The marker for a missing line differs from an empty value,
// so a test can tell that a line was left out.
std::string valueOf(const QWidget& widget, const std::string& label) {
    for (const auto& [name, value] : detailLines(widget)) {
        if (name == label) {
            return value;
        }
    }
    return "<none>";
}

// Compares the full text and not the shortened one on screen, so the answer does not change with
// the widget's width.
bool showsText(const QWidget& widget, const QString& text) {
    for (const ElidedTextLabel* label : widget.findChildren<ElidedTextLabel*>()) {
        if (label->fullText() == text) {
            return true;
        }
    }
    return false;
}

// The text has to match completely, including an ampersand that marks a shortcut key.
QPushButton* buttonNamed(const QWidget& widget, const QString& text) {
    for (QPushButton* button : widget.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

TEST(GpsMatchFoundDialog, OnlyCombineSaysYesAndEachWayOfClosingAnswersOnce) {
    const auto clip = testing::videoClip("c1", 0, 60000);
    const auto ride = track("g1", "Ride", 60000);
    const std::vector<std::pair<const char*, std::function<void(QDialog&)>>> ways = {
        {"Combine", [](QDialog& dialog) { buttonNamed(dialog, QStringLiteral("Combine"))->click(); }},
        {"Not now", [](QDialog& dialog) { buttonNamed(dialog, QStringLiteral("Not now"))->click(); }},
        {"Escape", [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"window closed", [](QDialog& dialog) { dialog.close(); }},
    };
    QWidget window;
    window.show();
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        // The callback writes here by reference, so the vector has to outlive the dialog. That is
        // why the loop waits for the deletion before the next round replaces it.
        std::vector<bool> answers;
        QPointer<QDialog> dialog = showGpsMatchFoundDialog(&window, {match(clip, ride, 0, 60000)}, QStringLiteral("?"),
                                                           nullptr, [&](bool combine) { answers.push_back(combine); });
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "GPS match found");
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        close(*dialog);
        // The dialog may still exist when the closing call returns. QPointer turns null once the
        // object is destroyed, and only then is the list of answers final.
        testing::waitUntil([&] { return dialog.isNull(); });
        EXPECT_TRUE(dialog.isNull());  // deletes itself
        // Comparing with a vector of one element checks the count as well as the value: a second
        // callback, or none, fails just like a wrong answer.
        EXPECT_EQ(answers, std::vector<bool>{std::string(name) == "Combine"});
    }
}

TEST(GpsMatchFoundDialog, SummarisesSourcesVideosAndLeftover) {
    const auto c1 = testing::videoClip("c1", 0, 60000);
    const auto c2 = testing::videoClip("c2", 60000, 60000);
    const auto ride = track("g1", "Ride", 200000);
    const auto hike = track("g2", "Hike", 60000);

    // Two tracks on one clip: one video, both names in order of appearance, no leftover line.
    GpsMatchDetails two({match(c1, hike, 0, 30000), match(c1, ride, 0, 60000), match(c1, hike, 30000, 45000)},
                        QStringLiteral("Combine these?"), nullptr);
    EXPECT_TRUE(showsText(two, QStringLiteral("Combine these?")));
    // The overlaps are 30, 60 and 15 seconds, 105 in total, shown as 1:45. Hike occurs twice but
    // is named once.
    EXPECT_EQ(detailLines(two), (std::vector<std::pair<std::string, std::string>>{
                                    {"GPS", "Hike, Ride"}, {"Matches", "1 video · 1:45 total"}}));

    GpsMatchDetails one({match(c1, ride, 0, 60000), match(c2, ride, 30000, 90000), match(c2, ride, 120000, 150000)},
                        QString(), nullptr);
    // The total adds every overlap, 60 + 60 + 30 seconds, even where two clips use the same part
    // of the track. Two of the three matches share clip c2, so two videos are counted.
    EXPECT_EQ(valueOf(one, "Matches"), "2 videos · 2:30 total");
    // Here the shared part counts once: 0-90 s and 120-150 s cover 120 of the 200 seconds, leaving
    // 80.
    EXPECT_EQ(valueOf(one, "Leftover"), "1:20 stays in GPS lane");
    const auto rows = one.findChildren<MatchRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(showsText(*rows[0], QStringLiteral("GX010001.MP4")));
    EXPECT_TRUE(showsText(*rows[1], QStringLiteral("1:00 overlap · full clip coverage")));
    EXPECT_TRUE(showsText(*rows[2], QStringLiteral("Video 0:00-0:30 · GPS 2:00-2:30")));
}

TEST(GpsMatchFoundDialog, NamesFromFilesStayPlainAndNarrow) {
    // A Qt label left to detect the format itself would render this as rich text, so the name must
    // come back character for character.
    const std::string markup = "<img src=x><b>ride</b>";
    // A single word without a place to break, long enough to stretch the window if a label asked
    // for its natural width.
    const std::string longName(3000, 'w');
    GpsMatchDetails details({match(testing::videoClip("c1", 0, 60000), track("g1", markup, 60000), 0, 60000,
                                   "/media/" + longName + ".mp4")},
                            QString::fromStdString(longName), nullptr);
    EXPECT_EQ(valueOf(details, "GPS"), markup);
    for (const QLabel* label : details.findChildren<QLabel*>()) {
        if (label->objectName() != QStringLiteral("routeIcon")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().left(40).toStdString();
        }
    }
    EXPECT_LT(details.sizeHint().width(), 800);
    // Eliding depends on the real width, so the widget is sized and shown before the label's
    // shortened text is read.
    details.resize(500, 400);
    details.show();
    const auto* name = details.findChild<MatchRow*>()->findChild<ElidedTextLabel*>();
    EXPECT_EQ(name->text().count(QLatin1Char('\n')), 1);  // two lines at most
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
}

TEST(GpsSourceDetails, ListsEnabledBindingsWithTheirTrack) {
    ProjectState state(nullptr);
    Project project;
    project.gpsAssets = makeSharedList<GpsAsset::Ptr>({track("g1", "Ride", 90250)});
    // Stored telemetry with two samples for an id that no asset in the project has, as remains
    // after a track is removed.
    TelemetryStreams streams;
    streams.gps = makeSharedList<TelemetryRawSample>(
        {TelemetryRawSample{0, {45, 7}, std::nullopt}, TelemetryRawSample{1000, {45, 7}, std::nullopt}});
    project.gpsTelemetryByAssetId.set(
        "gone", std::make_shared<const Json>(TelemetryDataset::create(1, 30, std::move(streams))->toJson()));
    state.loadProject(project);
    const auto binding = [](const std::string& id, const std::string& gpsAssetId, bool enabled) {
        auto made = std::make_shared<ExternalTelemetryBinding>();
        made->bindingId = id;
        made->gpsAssetId = gpsAssetId;
        made->videoSourceInMs = 5000;
        made->videoSourceOutMs = 70000;
        made->gpsSourceInMs = 1000;
        made->gpsSourceOutMs = 66000;
        made->enabled = enabled;
        return made;
    };
    const auto clip = [](std::vector<ExternalTelemetryBinding::Ptr> bindings) {
        return testing::videoClip("c1", 0, 60000, 0, 0)
            ->copyWith({.externalTelemetryBindings = makeSharedList(std::move(bindings))});
    };

    // A clip whose only binding is disabled is treated like a clip without any. The clip is a
    // temporary that nothing here keeps beyond this statement, so the view has to read it while it
    // is constructed.
    GpsSourceDetails none(state, *clip({binding("b0", "g1", false)}));
    EXPECT_TRUE(showsText(none, QStringLiteral("No external GPS is attached to this clip.")));
    EXPECT_TRUE(none.findChildren<BindingDetails*>().isEmpty());

    // Three of the four bindings are enabled, and their blocks keep the order of the list: a known
    // track, one with telemetry only, and one with neither.
    GpsSourceDetails details(state, *clip({binding("b1", "g1", true), binding("b0", "g1", false),
                                           binding("b2", "gone", true), binding("b3", "missing", true)}));
    const auto blocks = details.findChildren<BindingDetails*>();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_TRUE(showsText(*blocks[0], QStringLiteral("Ride")));
    // The binding spans video 5-70 s but the clip ends at 60 s, so 55 of 60 seconds are covered
    // while the range lines keep the binding's own numbers. The track's end is 90250 ms after its
    // start, hence the .250 in the time range.
    EXPECT_EQ(detailLines(*blocks[0]), (std::vector<std::pair<std::string, std::string>>{
                                           {"Source", "GPX file"},
                                           {"Coverage", "0:55 of 1:00"},
                                           {"Video range", "0:05-1:10"},
                                           {"GPS range", "0:01-1:06"},
                                           {"Time range", "2024-05-01T10:00:00Z - 2024-05-01T10:01:30.250Z"},
                                           {"Samples", "321"}}));
    // The track was removed: named and counted from the telemetry the project still holds.
    EXPECT_TRUE(showsText(*blocks[1], QStringLiteral("GPS data")));
    EXPECT_EQ(valueOf(*blocks[1], "Source"), "GPX file");
    // Without an asset there is no start or end to show, so the line is left out and not filled
    // with a placeholder.
    EXPECT_EQ(valueOf(*blocks[1], "Time range"), "<none>");
    EXPECT_EQ(valueOf(*blocks[1], "Samples"), "2");
    // With neither asset nor telemetry the count is still shown, as zero.
    EXPECT_EQ(valueOf(*blocks[2], "Samples"), "0");
}

}  // namespace
}  // namespace orvelle
