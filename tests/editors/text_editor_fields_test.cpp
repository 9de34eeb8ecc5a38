/*
 * Tests the number helpers and the three input widgets the text editor is built from: the size
 * field, the seconds field and the slider that commits on release. Each widget gets a callback
 * that appends to a local vector, so a test can tell a reported value from one that is merely
 * shown. The two fields sit in a window beside a second input, because entering and leaving them
 * is what triggers most of their behaviour. Numbers are checked in both directions, from stored
 * value to text and from typed text to stored value.
 */
#include <optional>
#include <vector>

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/pending_edits.h"
#include "editors/model/text_editor_numbers.h"
#include "editors/view/commit_on_release_slider.h"
#include "editors/view/font_size_field.h"
#include "editors/view/seconds_duration_field.h"

namespace orvelle {
namespace {

// A field in a shown window next to a second input, so the focus can enter and leave it.
template <typename Field>
struct FieldWindow {
    // Owns both inputs as their Qt parent, so the raw pointers below need no deletion. A field
    // that a test deletes itself leaves the window's child list first and is not deleted twice.
    QWidget window;
    QLineEdit* other = new QLineEdit(&window);
    Field* field = nullptr;

    // The test must set the field before this call, because the field is added to the layout here.
    // Waiting for activation matters too: without an active window the inputs would not receive
    // the focus.
    void show() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Replaces the whole text as a user would. The Backspace makes even an empty text a real edit,
    // since typing "" sends no keys at all.
    void type(const QString& text) {
        field->input()->setFocus();
        field->input()->selectAll();
        QTest::keyClick(field->input(), Qt::Key_Backspace);
        QTest::keyClicks(field->input(), text);
    }
};

TEST(TextEditorNumbers, SecondsAndSizeTexts) {
    struct Case {
        int ms;
        const char* text;
    };
    // Trailing zeros are dropped, so 1000 ms reads "1" and 1500 ms reads "1.5", while single
    // milliseconds survive: 2001 ms reads "2.001".
    for (const Case& c : {Case{100, "0.1"}, Case{1500, "1.5"}, Case{300000, "300"}, Case{1234, "1.234"},
                          Case{2001, "2.001"}, Case{1000, "1"}}) {
        EXPECT_EQ(formatSecondsFromMs(c.ms), QString::fromLatin1(c.text)) << c.ms;
    }
    // The fraction 0.07 lies 0.05 into a span of 0.18, so the size is 1 + 0.05/0.18 × 99 = 28.5.
    EXPECT_EQ(fontSizeText(0.07), QStringLiteral("28.5"));
    EXPECT_EQ(fontSizeText(0.02), QStringLiteral("1"));
    EXPECT_EQ(fontSizeText(0.2), QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(fontSizeFraction(1), 0.02);
    EXPECT_DOUBLE_EQ(fontSizeFraction(100), 0.2);
    // Stored values outside the range or not numbers show at an end instead of failing.
    EXPECT_EQ(fontSizeText(5.0), QStringLiteral("100"));
    // NaN compares false with everything, so a plain range check would let it through; it has to
    // end up at the low end.
    EXPECT_EQ(fontSizeText(std::nan("")), QStringLiteral("1"));
    EXPECT_EQ(secondsRangeMessage(100, 300000), QStringLiteral("Enter 0.1\u2013300 seconds"));
    // Only plain decimals: no hexadecimal, no infinity, no NaN.
    for (const char* text : {"0x10", "inf", "nan", "1e400", "", "  ", "12a"}) {
        EXPECT_FALSE(parseEditorNumber(QString::fromLatin1(text))) << text;
    }
    // Spaces around the number are ignored and a comma counts as the decimal point.
    EXPECT_EQ(parseEditorNumber(QStringLiteral(" 12,5 ")), 12.5);
}

TEST(FontSizeField, ReportsOnlyValidFinishedChanges) {
    struct Case {
        const char* typed;
        std::optional<double> reportedDisplay;  // the display value whose fraction is reported
        const char* shown;                      // the text afterwards
        bool error;
    };
    // "28.50" equals the starting 28.5, so it is tidied without a report. "50.129" is shown
    // rounded to two decimals, but the report keeps the full 50.129. Rejected texts stay as typed
    // beside the error, so the user can correct them.
    const Case cases[] = {
        {"12,5", 12.5, "12.5", false},  {" 50 ", 50.0, "50", false},     {"0", std::nullopt, "0", true},
        {"101", std::nullopt, "101", true}, {"big", std::nullopt, "big", true}, {"", std::nullopt, "", true},
        {"100", 100.0, "100", false},   {"1", 1.0, "1", false},          {"28.50", std::nullopt, "28.5", false},
        {"50.129", 50.129, "50.13", false},
    };
    for (const Case& c : cases) {
        // Declared before the window, so it is destroyed after the field whose callback writes to
        // it.
        std::vector<double> reports;
        FieldWindow<FontSizeField> window;
        window.field = new FontSizeField(0.07, 0.02, 0.2, [&](double f) { reports.push_back(f); }, &window.window);
        window.show();
        EXPECT_EQ(window.field->input()->text(), QStringLiteral("28.5"));
        window.type(QString::fromLatin1(c.typed));
        QTest::keyClick(window.field->input(), Qt::Key_Return);
        EXPECT_EQ(window.field->input()->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(window.field->errorText(), c.error ? QStringLiteral("Enter 1\u2013100") : QString()) << c.typed;
        if (c.reportedDisplay) {
            ASSERT_EQ(reports.size(), 1u) << c.typed;
            // The callback gets the stored fraction, not the displayed size: 50 arrives as 0.02 +
            // 49/99 × 0.18, about 0.109.
            EXPECT_DOUBLE_EQ(reports[0], fontSizeFraction(*c.reportedDisplay)) << c.typed;
        } else {
            EXPECT_TRUE(reports.empty()) << c.typed;
        }
        if (!c.error) {
            EXPECT_FALSE(window.field->input()->hasFocus()) << "Enter gives the focus up: " << c.typed;
        }
    }
}

// Follows one field through a series of edits. The reports vector is not cleared in between, so
// each count also shows that the earlier steps reported nothing extra.
TEST(FontSizeField, KeepsTypingUnderOutsideChangesAndCommitsOnlyTypedText) {
    std::vector<double> reports;
    FieldWindow<FontSizeField> window;
    window.field = new FontSizeField(0.07, 0.02, 0.2, [&](double f) { reports.push_back(f); }, &window.window);
    window.show();
    // Passing through without typing changes nothing.
    window.field->input()->setFocus();
    window.other->setFocus();
    EXPECT_TRUE(reports.empty());

    window.type(QStringLiteral("40"));
    window.field->setValue(0.1);  // an undo underneath
    EXPECT_EQ(window.field->input()->text(), QStringLiteral("40"));
    // Leaving the field commits the typed 40, although the value underneath changed to 0.1 in the
    // meantime.
    window.other->setFocus();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_DOUBLE_EQ(reports[0], fontSizeFraction(40));

    // The field has neither focus nor typed text now, so an outside value shows at once.
    window.field->setValue(0.2);
    EXPECT_EQ(window.field->input()->text(), QStringLiteral("100"));

    // A typed size is kept when the field is hidden with the focus (its panel closing), and again
    // when it is told its panel is about to go; its deletion then stores nothing more.
    window.type(QStringLiteral("10"));
    window.field->hide();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_DOUBLE_EQ(reports[1], fontSizeFraction(10));
    // Hiding committed the 10. The field must be visible again to take the focus for the next
    // round.
    window.field->show();
    window.type(QStringLiteral("20"));
    commitPendingEdits(&window.window);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_DOUBLE_EQ(reports[2], fontSizeFraction(20));
    window.type(QStringLiteral("30"));
    // The typed 30 is lost with the field. An owner that wants to keep it has to hide the field or
    // call commitPendingEdits before deleting it.
    delete window.field;
    EXPECT_EQ(reports.size(), 3u);
}

TEST(SecondsDurationField, ParsesRoundsAndNormalises) {
    struct Case {
        const char* typed;
        std::optional<int> reportedMs;
        const char* shown;
        bool error;
    };
    // The limits are 100 and 300000 ms, so 0.05 s (50 ms) and 300.5 s (300500 ms) are refused.
    // Text is rounded to whole milliseconds: 0.1004 s is 100.4 and gives 100, while 2.0005 s is
    // 2000.5 and gives 2001. "1.50" equals the starting 1500 ms and is not reported.
    const Case cases[] = {
        {"0.05", std::nullopt, "0.05", true}, {"300.5", std::nullopt, "300.5", true},
        {"0,25", 250, "0.25", false},         {"0.1004", 100, "0.1", false},
        {"2.0005", 2001, "2.001", false},     {"1.50", std::nullopt, "1.5", false},
    };
    for (const Case& c : cases) {
        std::vector<int> reports;
        FieldWindow<SecondsDurationField> window;
        window.field = new SecondsDurationField(QStringLiteral("In"), QStringLiteral("in-duration"), 1500, 100,
                                                300000, [&](int ms) { reports.push_back(ms); }, &window.window);
        window.show();
        window.type(QString::fromLatin1(c.typed));
        window.other->setFocus();  // leaving always re-reads the text
        EXPECT_EQ(window.field->input()->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(window.field->errorText(), c.error ? QStringLiteral("Enter 0.1\u2013300 seconds") : QString())
            << c.typed;
        // One report at most is allowed per edit; comparing whole vectors also catches a
        // duplicate.
        EXPECT_EQ(reports, c.reportedMs ? std::vector<int>{*c.reportedMs} : std::vector<int>{}) << c.typed;
    }
}

TEST(SecondsDurationField, TabbingOutNormalisesWithoutReportingAndTypedTextSurvivesThePanelClosing) {
    std::vector<int> reports;
    FieldWindow<SecondsDurationField> window;
    window.field = new SecondsDurationField(QStringLiteral("Out"), QStringLiteral("out-duration"), 1500, 100, 300000,
                                            [&](int ms) { reports.push_back(ms); }, &window.window);
    window.show();
    EXPECT_EQ(window.field->input()->objectName(), QStringLiteral("out-duration"));
    window.type(QStringLiteral("1.50"));
    // Tab moves the focus on, so it goes through the same commit as a click elsewhere. 1.5 s is
    // the 1500 ms the field began with, hence no report.
    QTest::keyClick(window.field->input(), Qt::Key_Tab);
    EXPECT_EQ(window.field->input()->text(), QStringLiteral("1.5"));
    EXPECT_TRUE(reports.empty());

    window.type(QStringLiteral("3"));
    // The field still has the focus here, so the report of 3000 comes from this call and not from
    // leaving.
    commitPendingEdits(&window.window);
    EXPECT_EQ(reports, std::vector<int>{3000});
    // Hidden or told again without a new edit: nothing more.
    window.field->hide();
    commitPendingEdits(&window.window);
    EXPECT_EQ(reports, std::vector<int>{3000});
}

TEST(CommitOnReleaseSlider, ADragIsOneCommitAndTheLabelWaitsForTheOwner) {
    std::vector<double> reports;
    QWidget window;
    // Starts at 0.0 in a range of -0.05 to 0.6. The label's number is text supplied by the owner,
    // which is why it can lag behind the handle.
    auto* slider = new CommitOnReleaseSlider(QStringLiteral("Tracking"), 0.0, -0.05, 0.6, QStringLiteral("0.00"),
                                             [&](double value) { reports.push_back(value); }, &window);
    slider->setFixedWidth(300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSlider* track = slider->track();
    const int y = track->height() / 2;
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(0, y));
    // Many moves in steps of 20 pixels give a commit per move plenty of chances to show up in the
    // reports.
    for (int x = 0; x <= track->width(); x += 20) {
        QTest::mouseMove(track, QPoint(x, y));
    }
    // Pixels run from 0 to width - 1, so this last one stands for the maximum, 0.6. The loop's
    // step may stop short of it.
    QTest::mouseMove(track, QPoint(track->width() - 1, y));
    EXPECT_TRUE(reports.empty());
    ASSERT_TRUE(slider->dragValue());
    EXPECT_DOUBLE_EQ(*slider->dragValue(), 0.6);
    EXPECT_EQ(slider->labelText(), QStringLiteral("Tracking: 0.00"));
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(track->width() - 1, y));
    EXPECT_EQ(reports, std::vector<double>{0.6});
    // The drag value exists just while the button is down; after the release the owner's value
    // counts again.
    EXPECT_FALSE(slider->dragValue());
    EXPECT_EQ(slider->labelText(), QStringLiteral("Tracking: 0.00")) << "until the owner stores the value";
    slider->setValue(0.6, QStringLiteral("0.60"));
    EXPECT_EQ(slider->labelText(), QStringLiteral("Tracking: 0.60"));

    // A single click on the track is a release too.
    QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(0, y));
    // The size is asserted before reports[1] is read, which would otherwise be out of range. The
    // click at x = 0 gives the minimum, -0.05.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_DOUBLE_EQ(reports[1], -0.05);
}

}  // namespace
}  // namespace orvelle
