#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "support/event_loop.h"
#include "telemetry/view/telemetry_export_mode_dialog.h"

using orvelle::chooseTelemetryExportMode;
using orvelle::TelemetryExportMode;
using orvelle::testing::drainEvents;
using orvelle::testing::waitUntil;

namespace {

QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

}  // namespace

TEST(TelemetryExportModeDialogTest, WithoutRepairedDataTheOriginalIsChosenWithoutAsking) {
    std::vector<std::optional<TelemetryExportMode>> answers;
    QWidget window;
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
        std::vector<std::optional<TelemetryExportMode>> answers;
        QPointer<QMessageBox> box =
            chooseTelemetryExportMode(&window, true, [&](auto mode) { answers.push_back(mode); });
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Export Telemetry"));
        EXPECT_EQ(box->text(), QStringLiteral("Choose which telemetry version to export."));
        ASSERT_EQ(box->buttons().size(), 3);
        EXPECT_TRUE(answers.empty());
        if (row.button.isEmpty()) {
            box->close();
        } else {
            QAbstractButton* button = buttonNamed(box, row.button);
            ASSERT_NE(button, nullptr);
            button->click();
        }
        ASSERT_TRUE(waitUntil([&] { return box.isNull(); }));
        drainEvents();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], row.expected);
    }
}
