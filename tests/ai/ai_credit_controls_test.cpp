#include "ai/view/ai_text_notices.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/event_loop.h"
#include "support/test_paths.h"

namespace orvelle {
namespace {

constexpr QRgb kPage = 0xFF070B14;

// `over` composed on the opaque `under`, as the screen shows a translucent fill.
QColor composed(QRgb over, QRgb under) {
    const double alpha = qAlpha(over) / 255.0;
    const auto channel = [alpha](int top, int bottom) {
        return static_cast<int>(std::lround(top * alpha + bottom * (1 - alpha)));
    };
    return QColor(channel(qRed(over), qRed(under)), channel(qGreen(over), qGreen(under)),
                  channel(qBlue(over), qBlue(under)));
}

int distance(const QColor& left, const QColor& right) {
    return std::abs(left.red() - right.red()) + std::abs(left.green() - right.green()) +
           std::abs(left.blue() - right.blue());
}

// A page-coloured host, so what a control leaves unpainted is known.
class Host {
public:
    Host() {
        QPalette palette = window_.palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(kPage));
        window_.setPalette(palette);
        window_.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window_);
        row->setContentsMargins(8, 8, 8, 8);
    }
    void add(QWidget* child) {
        window_.layout()->addWidget(child);
        window_.resize(window_.sizeHint().expandedTo(QSize(320, 0)));
        window_.layout()->activate();
    }
    // What `child` shows on the page.
    QImage picture(QWidget* child) { return window_.grab(child->geometry()).toImage(); }
    QWidget& window() { return window_; }

private:
    QWidget window_;
};

// The closest colour to `ink` among the pixels of `area` (the strokes of text or an icon).
int closestTo(const QImage& image, const QRect& area, const QColor& ink) {
    int best = 1000;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            best = std::min(best, distance(image.pixelColor(x, y), ink));
        }
    }
    return best;
}

TEST(ReZazezeCreditsPill, ThreeLooksByBalanceWithTheirTextsLabelsAndFills) {
    struct Case {
        int credits;
        QString text;
        QString label;
        ReZazezeCreditsPill::Look look;
        QRgb fill;  // inside the pill, composed on the page
        QRgb ink;   // text and warning icon
    };
    const std::vector<Case> cases = {
        {21, QStringLiteral("21 credits"), QStringLiteral("21 RE Zazeze Credits available"),
         ReZazezeCreditsPill::Look::normal, 0xFF0F172A, 0xFFCBD5E1},
        {20, QStringLiteral("20 credits"), QStringLiteral("20 RE Zazeze Credits available"),
         ReZazezeCreditsPill::Look::low, 0x1FF59E0B, 0xFFFBBF24},
        {1, QStringLiteral("1 credits"), QStringLiteral("1 RE Zazeze Credits available"),
         ReZazezeCreditsPill::Look::low, 0x1FF59E0B, 0xFFFBBF24},
        {0, QStringLiteral("0 credits \u2014 top up"), QStringLiteral("No RE Zazeze Credits remaining"),
         ReZazezeCreditsPill::Look::empty, 0x1FEF4444, 0xFFF87171},
        {-3, QStringLiteral("0 credits \u2014 top up"), QStringLiteral("No RE Zazeze Credits remaining"),
         ReZazezeCreditsPill::Look::empty, 0x1FEF4444, 0xFFF87171},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.credits);
        Host host;
        // Made with another balance first: a change repaints and resizes the same pill.
        auto* pill = new ReZazezeCreditsPill(500);
        host.add(pill);
        pill->setCredits(testCase.credits);
        host.window().layout()->activate();
        EXPECT_EQ(pill->text(), testCase.text);
        EXPECT_EQ(pill->accessibleName(), testCase.label);
        EXPECT_EQ(pill->look(), testCase.look);
        EXPECT_TRUE(pill->findChildren<QWidget*>().isEmpty()) << "assistive technology reads the label alone";
        EXPECT_EQ(pill->size(), pill->sizeHint());

        const QImage picture = host.picture(pill);
        picture.save(testing::testOutputFolder(QStringLiteral("ai/credit_controls")) +
                     QStringLiteral("/pill_%1.png").arg(testCase.credits));
        const int middle = picture.height() / 2;
        // The right end, inside the rounded shape, clear of the text.
        const QColor inside = picture.pixelColor(picture.width() - 5, middle);
        EXPECT_LE(distance(inside, composed(testCase.fill, kPage)), 6) << inside.name().toStdString();
        // The corner is outside the fully rounded pill.
        EXPECT_LE(distance(picture.pixelColor(0, 0), QColor::fromRgba(kPage)), 6);
        const QColor top = picture.pixelColor(picture.width() / 2, 0);
        if (testCase.look == ReZazezeCreditsPill::Look::normal) {
            // The AI gradient ring: bright and blue-violet where the dark fill ends.
            EXPECT_GT(top.blue(), 0xB0) << top.name().toStdString();
            EXPECT_GT(distance(top, inside), 200) << top.name().toStdString();
        } else {
            // The warning's border: its colour at a third of its strength over the page.
            EXPECT_LT(distance(top, composed(0x59000000 | (testCase.ink & 0x00FFFFFF), kPage)), 120)
                << top.name().toStdString();
        }
        // The text's strokes in the look's ink.
        const QRect textArea(22, 2, picture.width() - 30, picture.height() - 4);
        EXPECT_LT(closestTo(picture, textArea, QColor::fromRgba(testCase.ink)), 60);
    }
}

class AiSegmentedTabsTest : public ::testing::Test {
protected:
    AiSegmentedTabsTest() {
        tabs_ = new AiSegmentedTabs({AiSegment{QStringLiteral("Presets"), [this] { tap(0); }, false},
                                     AiSegment{QStringLiteral("RE Zazeze"), [this] { tap(1); }, true}},
                                    0);
        host_.add(tabs_);
    }

    // The owner's answer to a tap: it selects the segment.
    void tap(int index) {
        taps_.push_back(index);
        tabs_->setSelectedIndex(index);
    }

    bool settled() const {
        for (int index = 0; index < 2; ++index) {
            if (tabs_->selectionAmount(index) != (index == tabs_->selectedIndex() ? 1.0 : 0.0)) {
                return false;
            }
        }
        return true;
    }

    // Inside segment `index`, at its left end clear of the label.
    QColor fillOf(const QImage& picture, int index) const {
        const QRect segment = tabs_->segment(index)->geometry();
        return picture.pixelColor(segment.left() + 5, segment.center().y());
    }

    bool announcedSelected(int index) const {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(tabs_->segment(index));
        return access && access->role() == QAccessible::Button && access->state().checkable &&
               access->state().checked;
    }

    Host host_;
    AiSegmentedTabs* tabs_ = nullptr;
    std::vector<int> taps_;
};

TEST_F(AiSegmentedTabsTest, TheSelectionMovesOnTapEasesItsFillAndDrawsTheRingOrTheRaisedFill) {
    EXPECT_EQ(tabs_->height(), AiSegmentedTabs::kHeight);
    EXPECT_EQ(tabs_->segment(0)->width(), tabs_->segment(1)->width());
    EXPECT_TRUE(settled()) << "the first selection shows at once";
    QImage picture = host_.picture(tabs_);
    EXPECT_LE(distance(fillOf(picture, 0), QColor(0x1E, 0x29, 0x3B)), 6) << "a selected plain segment is raised";
    EXPECT_LE(distance(fillOf(picture, 1), QColor(0x0B, 0x12, 0x20)), 6) << "an unselected one shows the bar";
    EXPECT_TRUE(announcedSelected(0));
    EXPECT_FALSE(announcedSelected(1));

    QTest::mouseClick(tabs_->segment(1), Qt::LeftButton);
    EXPECT_EQ(taps_, (std::vector<int>{1}));
    EXPECT_EQ(tabs_->selectedIndex(), 1);
    EXPECT_LT(tabs_->selectionAmount(1), 1.0) << "the fill eases in";
    EXPECT_GT(tabs_->selectionAmount(0), 0.0) << "and out";
    ASSERT_TRUE(testing::waitUntil([&] { return settled(); }));
    EXPECT_TRUE(announcedSelected(1));
    EXPECT_FALSE(announcedSelected(0));

    picture = host_.picture(tabs_);
    picture.save(testing::testOutputFolder(QStringLiteral("ai/credit_controls")) + QStringLiteral("/tabs_ai_selected.png"));
    const QRect ai = tabs_->segment(1)->geometry();
    const QColor ring = picture.pixelColor(ai.center().x(), ai.top());
    EXPECT_GT(ring.blue(), 0xB0) << "the AI gradient ring: " << ring.name().toStdString();
    EXPECT_LE(distance(fillOf(picture, 1), QColor(0x11, 0x18, 0x27)), 6) << "inside the ring";
    EXPECT_LE(distance(fillOf(picture, 0), QColor(0x0B, 0x12, 0x20)), 6) << "the plain one is bare again";

    // Tapping the selected segment runs its action again; nothing else moves.
    QTest::mouseClick(tabs_->segment(1), Qt::LeftButton);
    EXPECT_EQ(taps_, (std::vector<int>{1, 1}));
    EXPECT_TRUE(settled());
    EXPECT_TRUE(announcedSelected(1));

    // Assistive technology presses a segment as it presses any button.
    QAccessibleInterface* presets = QAccessible::queryAccessibleInterface(tabs_->segment(0));
    ASSERT_TRUE(presets && presets->actionInterface());
    EXPECT_EQ(presets->text(QAccessible::Name), QStringLiteral("Presets"));
    presets->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps_, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(tabs_->selectedIndex(), 0);
}

}  // namespace
}  // namespace orvelle
