/*
 * Drives the export choice box as a user would and checks the answer handed to its callback.
 * chooseTelemetryExportMode returns the open box, or null when there is nothing to ask, and
 * reports through the callback with a mode, or with nullopt for a cancelled choice. The tests
 * click a button or close the box, wait for it to be destroyed and then count the answers. The
 * last test renders the buttons to check their order and which one is filled.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>

#include "support/button_order.h"
#include "support/event_loop.h"
#include "telemetry/view/telemetry_export_mode_dialog.h"
#include "theme/paint/studio_theme.h"

using orvelle::chooseTelemetryExportMode;
using orvelle::TelemetryExportMode;
using orvelle::testing::drainEvents;
using orvelle::testing::waitUntil;

namespace {

// Matches the whole label exactly and returns null if no button has it.
QPushButton* buttonNamed(QDialog* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// The colour most of a button's face is painted in.
QRgb faceColour(QPushButton* button) {
    const QImage face = button->grab().toImage();
    std::vector<QRgb> pixels;
    // Samples the middle half of the height and the middle three quarters of the width, so the
    // border and corners stay out of the count.
    for (int y = face.height() / 4; y < face.height() * 3 / 4; ++y) {
        for (int x = face.width() / 8; x < face.width() * 7 / 8; ++x) {
            // Forces full opacity so that the result can be compared with QColor::rgb(), which is
            // opaque too.
            pixels.push_back(face.pixel(x, y) | 0xFF000000u);
        }
    }
    // Sorting puts equal colours side by side, so the most frequent one is the longest run: for A
    // A B B B the runs are 2 and 3, and B wins.
    std::sort(pixels.begin(), pixels.end());
    QRgb best = 0;
    std::size_t bestRun = 0;
    for (std::size_t at = 0; at < pixels.size();) {
        std::size_t end = at;
        while (end < pixels.size() && pixels[end] == pixels[at]) {
            ++end;
        }
        // On a tie the lower colour value, met first, stays.
        if (end - at > bestRun) {
            bestRun = end - at;
            best = pixels[at];
        }
        at = end;
    }
    return best;
}

}  // namespace

TEST(TelemetryExportModeDialogTest, WithoutRepairedDataTheOriginalIsChosenWithoutAsking) {
    std::vector<std::optional<TelemetryExportMode>> answers;
    QWidget window;
    // The callback runs before the call returns: the answer is checked below without running the
    // event loop.
    EXPECT_EQ(chooseTelemetryExportMode(&window, false, [&](auto mode) { answers.push_back(mode); }), nullptr);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], TelemetryExportMode::originalRaw);
}

TEST(TelemetryExportModeDialogTest, EachButtonAndDismissalGivesItsAnswerOnce) {
    struct Row {
        QString button;  // empty: dismiss the box
        std::optional<TelemetryExportMode> expected;
    };
    const Row rows[] = {
        {QStringLiteral("Original"), TelemetryExportMode::originalRaw},
        {QStringLiteral("Repaired"), TelemetryExportMode::repairedJson},
        {QStringLiteral("Cancel"), std::nullopt},
        {QString(), std::nullopt},
    };
    QWidget window;
    window.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button.toStdString());
        // A list rather than a single value tells no answer from an answer of nullopt, and would
        // show a second call.
        std::vector<std::optional<TelemetryExportMode>> answers;
        // QPointer turns null when the box is destroyed, which is what the wait below looks for.
        QPointer<QDialog> box = chooseTelemetryExportMode(&window, true, [&](auto mode) { answers.push_back(mode); });
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Export Telemetry"));
        bool saysText = false;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            saysText |= label->text() == QStringLiteral("Choose which telemetry version to export.");
        }
        EXPECT_TRUE(saysText);
        ASSERT_EQ(box->findChildren<QPushButton*>().size(), 3);
        EXPECT_TRUE(answers.empty());
        if (row.button.isEmpty()) {
            box->close();
        } else {
            QAbstractButton* button = buttonNamed(box, row.button);
            ASSERT_NE(button, nullptr);
            button->click();
        }
        // The box has to be gone before this pass ends, since its callback refers to the local
        // answers. Draining events afterwards gives a late second answer the chance to arrive
        // before the count.
        ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
        drainEvents();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], row.expected);
    }
}

// The three choices stand in the order they are named, whatever the platform's button layout
// would make of their roles, and "Repaired" is the one drawn filled.
TEST(TelemetryExportModeDialogTest, TheChoicesStandOriginalRepairedCancelWithRepairedEmphasised) {
    QWidget window;
    window.setPalette(orvelle::theme::studioPalette());
    window.setStyleSheet(orvelle::theme::studioStyleSheet());
    window.show();
    QPointer<QDialog> box = chooseTelemetryExportMode(&window, true, [](auto) {});
    ASSERT_NE(box, nullptr);
    // Button positions and painted faces can be relied on once the box is shown and its pending
    // events are handled.
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
    drainEvents();
    EXPECT_EQ(orvelle::testing::shownButtonTextsLeftToRight(*box), QStringList({"Original", "Repaired", "Cancel"}));

    const QRgb filled = QColor::fromRgba(orvelle::theme::kSecondary).rgb();
    EXPECT_EQ(faceColour(buttonNamed(box, QStringLiteral("Repaired"))), filled);
    for (const QString& plain : {QStringLiteral("Original"), QStringLiteral("Cancel")}) {
        EXPECT_NE(faceColour(buttonNamed(box, plain)), filled) << plain.toStdString();
    }
    box->close();
    ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
}
