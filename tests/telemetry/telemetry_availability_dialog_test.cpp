/*
 * Drives the telemetry dialog the way a user would: each test opens it, finds widgets by object
 * name or visible text, clicks some of them and checks what is then on screen. The fixture owns
 * the telemetry state and the counters that the dialog's callbacks write to. Where the dialog
 * should read a dataset from the state, activate() has to run before open(). Work that finishes
 * through the event loop is awaited with drainEvents() before its results are checked.
 */
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/event_loop.h"
#include "support/held_telemetry.h"
#include "telemetry/view/telemetry_availability_dialog.h"
#include "telemetry_test_data.h"
#include "theme/view/elided_text_label.h"
#include "theme/view/switch_row.h"

namespace orvelle {
namespace {

// A straight track at 10 m/s with one sample thrown 5 km off, which the repair removes.
std::vector<TelemetryRawSample> trackWithOutlier() {
    // A step of 0.00009 degrees of latitude is about 10 m, and samples are 1000 ms apart, so the
    // positions agree with the speed of 10 in the last component. Only index 20 breaks the line:
    // its extra 0.05 degrees is undone at index 21.
    std::vector<TelemetryRawSample> gps;
    for (int index = 0; index < 40; ++index) {
        const double latitude = 47.0 + index * 0.00009 + (index == 20 ? 0.05 : 0.0);
        gps.push_back(testing::sample(index * 1000.0, {latitude, 8, 500, 10}));
    }
    return gps;
}

// Fifty samples at 20 ms intervals, small oscillations around a constant 9.8. The same values
// serve as both accelerometer and gyroscope data.
std::vector<TelemetryRawSample> motion() {
    std::vector<TelemetryRawSample> samples;
    for (int index = 0; index < 50; ++index) {
        samples.push_back(testing::sample(index * 20.0, {0.1 * std::sin(index), 9.8, 0.2 * std::cos(index)}));
    }
    return samples;
}

// Dialogs refer to the state and the counters held here, so a test keeps them as locals, which are
// gone before the fixture is.
class TelemetryAvailabilityDialogTest : public ::testing::Test {
protected:
    // The dialog over the real telemetry state, with callbacks that count their calls.
    std::unique_ptr<TelemetryAvailabilityDialog> open(TelemetryDatasetPtr openedWith = nullptr) {
        // The returned callback captures the counter itself by reference, not the parameter, so it
        // stays valid after this helper returns.
        const auto counting = [](int& calls) {
            return [&calls] {
                ++calls;
                return QtFuture::makeReadyFuture();
            };
        };
        // The repair callback hands back a finished future at once, whatever repairTelemetry()
        // still has to do; a test must wait on the state, not on this future.
        TelemetryDialogCallbacks callbacks{counting(exports), counting(tips), [this] {
                                               ++repairs;
                                               held.state().repairTelemetry();
                                               return QtFuture::makeReadyFuture();
                                           }};
        auto dialog =
            std::make_unique<TelemetryAvailabilityDialog>(std::move(openedWith), held.state(), std::move(callbacks));
        // The lookups below filter on isVisible(), which is false for every child of a window that
        // was not shown.
        dialog->show();
        return dialog;
    }

    void activate(const TelemetryDatasetPtr& dataset) {
        // Any key would do, as long as both calls use the same one. A failed assertion here leaves
        // only this helper, not the calling test.
        held.hold({{"a", dataset}});
        ASSERT_TRUE(held.state().activateCachedDataset(QStringLiteral("a"), true));
    }

    static std::vector<std::string> actions(const QDialog& dialog) {
        std::vector<std::string> texts;
        for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
            // The repair button is left out so that the list holds just the dialog's other
            // actions; comparing it with a vector checks their order as well.
            if (button->isVisible() && button->objectName() != QStringLiteral("repairButton")) {
                texts.push_back(button->text().toStdString());
            }
        }
        return texts;
    }

    static int sensorRows(const QDialog& dialog) {
        int rows = 0;
        for (const QWidget* row : dialog.findChildren<QWidget*>(QStringLiteral("sensorRow"))) {
            // Rows for absent streams can exist as hidden widgets, so counting the found ones
            // alone would be too high.
            rows += row->isVisible() ? 1 : 0;
        }
        return rows;
    }

    static bool shows(const QDialog& dialog, const QString& text) {
        for (const ElidedTextLabel* label : dialog.findChildren<ElidedTextLabel*>()) {
            // Compares the full text, so the result does not depend on how much of it fits the
            // label's width.
            if (label->isVisible() && label->fullText() == text) {
                return true;
            }
        }
        return false;
    }

    static QPushButton* visibleButton(const QDialog& dialog, const QString& text) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == text) {
                return button;
            }
        }
        // Null means no visible button has exactly this text, which a test can also expect, as
        // after a repair.
        return nullptr;
    }

    testing::HeldTelemetry held;
    int exports = 0;
    int tips = 0;
    int repairs = 0;
};

TEST_F(TelemetryAvailabilityDialogTest, WithoutTelemetryOffersTipsAndTheRawExport) {
    const auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), "Telemetry Sensors");
    EXPECT_TRUE(shows(*dialog, QStringLiteral("No telemetry sensor streams were detected in this file.")));
    // The panel must not exist at all here, not merely be hidden.
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("repairPanel")), nullptr);
    EXPECT_EQ(actions(*dialog), (std::vector<std::string>{"Telemetry Tips", "Export Raw Telemetry", "Close"}));

    visibleButton(*dialog, QStringLiteral("Telemetry Tips"))->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(tips, 1);
}

TEST_F(TelemetryAvailabilityDialogTest, ShowsOnlyTheStreamsPresent) {
    // Opened with a GPS-only dataset the state does not hold: one row, the others hidden.
    const auto gpsOnly = open(testing::gpsDataset(trackWithOutlier()));
    EXPECT_EQ(sensorRows(*gpsOnly), 1);
    EXPECT_TRUE(shows(*gpsOnly, QStringLiteral("GPS")));
    EXPECT_NE(gpsOnly->findChild<QWidget*>(QStringLiteral("repairPanel")), nullptr);

    // Healthy motion streams, nothing repaired: no tips action.
    TelemetryStreams streams;
    streams.accl = makeSharedList(motion());
    streams.gyro = makeSharedList(motion());
    activate(TelemetryDataset::create(1, 30, std::move(streams)));
    // Opened without a dataset of its own, so the two rows come from the one just activated in the
    // state.
    const auto healthy = open();
    EXPECT_EQ(sensorRows(*healthy), 2);
    EXPECT_EQ(actions(*healthy), (std::vector<std::string>{"Export Raw Telemetry", "Close"}));
    visibleButton(*healthy, QStringLiteral("Export Raw Telemetry"))->click();
    EXPECT_EQ(exports, 1);
    EXPECT_FALSE(healthy->isVisible());
}

TEST_F(TelemetryAvailabilityDialogTest, FollowsARepairWithoutReopening) {
    activate(testing::gpsDataset(trackWithOutlier()));
    const auto dialog = open();
    QString labelWhileRepairing;
    // Starts as true, and the label as empty, so the checks below fail if no notification ever
    // arrives.
    bool enabledWhileRepairing = true;
    int notification = 0;
    QObject::connect(&held.state(), &TelemetryState::changed, dialog.get(), [&] {
        // The dialog has rebuilt by now (it listens first).
        if (++notification == 1) {
            const auto* button = dialog->findChildren<QPushButton*>(QStringLiteral("repairButton")).last();
            labelWhileRepairing = button->text();
            enabledWhileRepairing = button->isEnabled();
        }
    });

    visibleButton(*dialog, QStringLiteral("Repair Telemetry"))->click();
    // The click only starts the repair; its result reaches the state and the dialog while events
    // are processed.
    testing::drainEvents();
    EXPECT_EQ(repairs, 1);
    EXPECT_EQ(labelWhileRepairing, "Repairing...");
    EXPECT_FALSE(enabledWhileRepairing);
    ASSERT_TRUE(held.state().hasRepaired());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(shows(*dialog, QStringLiteral("Telemetry fixed")));
    EXPECT_EQ(visibleButton(*dialog, QStringLiteral("Repair Telemetry")), nullptr);
    EXPECT_EQ(actions(*dialog), (std::vector<std::string>{"Telemetry Tips", "Export Telemetry", "Close"}));

    // The dialog grew with what the repair added: the switch and the whole summary are in view,
    // nothing is left to scroll to.
    testing::drainEvents();
    const auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A maximum of 0 means the content is no taller than the viewport.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "dialog height " << dialog->height();

    // The switch turns repaired data off, and the summary's heading follows.
    EXPECT_TRUE(shows(*dialog, QStringLiteral("Repaired telemetry active")));
    SwitchButton* toggle = dialog->findChild<SwitchButton*>(QStringLiteral("useRepairedSwitch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    testing::drainEvents();
    EXPECT_EQ(held.state().dataMode(), TelemetryDataMode::original);
    EXPECT_TRUE(shows(*dialog, QStringLiteral("Repaired telemetry available")));
    // Checked along with the new heading, so that an old label left visible beside it is noticed.
    EXPECT_FALSE(shows(*dialog, QStringLiteral("Repaired telemetry active")));
}

// 0.876 gives 87.6 and rounds to 88 under any nearest rule. 0.125 is exact in binary and gives
// 12.5, where rounding halves to even would show 12 instead of 13.
TEST_F(TelemetryAvailabilityDialogTest, ConfidenceRoundsHalvesAwayFromZero) {
    for (const auto& [score, text] :
         std::vector<std::pair<double, const char*>>{{0.876, "Confidence: 88%"}, {0.125, "Confidence: 13%"}}) {
        TelemetryRepairSummary summary;
        summary.confidenceScore = score;
        summary.hardOutlierSamplesRemoved = 1;
        summary.interpolatedSamples = 2;
        summary.heldSamples = 3;
        const auto original = testing::gpsDataset(trackWithOutlier());
        // Attaches the original GPS samples as the repaired ones, so the summary can be chosen
        // freely without running a repair. The counts 1, 2 and 3 differ so that swapped fields
        // would show.
        activate(original->withRepairedGps(*original->gps(), summary));
        const auto dialog = open();
        EXPECT_TRUE(shows(*dialog, QString::fromLatin1(text))) << score;
        EXPECT_TRUE(shows(*dialog, QStringLiteral("Outliers removed: 1 • Interpolated: 2 • Held: 3")));
    }
}

}  // namespace
}  // namespace orvelle
