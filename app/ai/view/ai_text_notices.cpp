/*
 * Builds the small status widgets of the AI text pane: two framed text notices, a credit pill and
 * a segmented tab bar. The notices are labels under style sheets, while the pill and the bar paint
 * themselves from stored state. In the bar, a tap only runs the segment's callback; the selection
 * moves when the owner calls setSelectedIndex, which passes the new state to each button, and the
 * buttons ease their own fills. A separate accessible interface, installed with the first bar,
 * describes the buttons to assistive technology.
 */
#include "ai/view/ai_text_notices.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "theme/paint/ai_gradient_ring.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

}  // namespace

InlineNotice::InlineNotice(char16_t glyph, const QString& text, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ai-inline-notice"));
    // The rule names the object because QLabel is itself a QFrame: a bare QFrame selector would
    // also put the amber box around the icon and the text.
    setStyleSheet(
        QStringLiteral("QFrame#ai-inline-notice { background: rgba(245, 158, 11, 26);"
                       " border: 1px solid rgba(245, 158, 11, 89); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(7);
    icon_ = new QLabel(this);
    icon_->setFont(theme::materialIconFont(15));
    icon_->setStyleSheet(QStringLiteral("color: #F59E0B; background: transparent; border: none;"));
    text_ = new QLabel(this);
    // Plain text keeps Qt from reading markup in the message, so tags and angle brackets show as
    // typed.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setStyleSheet(
        QStringLiteral("font-size: 11.5px; color: rgba(255, 255, 255, 209); background: transparent; border: none;"));
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    // Comes last because setNotice writes into both labels, which must exist by then.
    setNotice(glyph, text);
}

void InlineNotice::setNotice(char16_t glyph, const QString& text) {
    icon_->setText(theme::iconText(glyph));
    text_->setText(text);
}

ErrorNotice::ErrorNotice(const QString& text, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ai-error-notice"));
    setStyleSheet(QStringLiteral("QFrame#ai-error-notice { background: #3B1219; border-radius: 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    text_ = new QLabel(text, this);
    // As in the amber note, the message is shown literally and never parsed as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setStyleSheet(QStringLiteral("font-size: 12px; color: #FECACA; background: transparent;"));
    row->addWidget(text_);
}

void ErrorNotice::setText(const QString& text) {
    text_->setText(text);
}

ReZazezeCreditsPill::ReZazezeCreditsPill(int credits, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("re-zazeze-credits-pill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCredits(credits);
}

QString ReZazezeCreditsPill::textFor(int credits) {
    // A negative balance reads the same as zero, so the pill never shows a minus sign.
    return credits <= 0 ? QStringLiteral("0 credits \u2014 top up") : QString::number(credits) + QStringLiteral(" credits");
}

QString ReZazezeCreditsPill::accessibleLabelFor(int credits) {
    return credits <= 0 ? QStringLiteral("No RE Zazeze Credits remaining")
                        : QString::number(credits) + QStringLiteral(" RE Zazeze Credits available");
}

// The text must be set before updateGeometry, because sizeHint measures text_. The size policy is
// fixed, so without that call the layout would keep the old width when the balance goes from, say,
// 99 to 100.
void ReZazezeCreditsPill::setCredits(int credits) {
    credits_ = credits;
    text_ = textFor(credits);
    setAccessibleName(accessibleLabelFor(credits));
    updateGeometry();
    update();
}

// The empty case is tested first, since zero and negative balances are also below kLowCredits. So
// 0 gives empty, 1 and 20 give low, and 21 gives normal.
ReZazezeCreditsPill::Look ReZazezeCreditsPill::look() const {
    if (credits_ <= 0) {
        return Look::empty;
    }
    return credits_ <= kLowCredits ? Look::low : Look::normal;
}

QFont ReZazezeCreditsPill::textFont() const {
    QFont font = this->font();
    // A font's pixel size is a whole number, so 10.5 pixels are given as points: at 96 dpi, 10.5 *
    // 72 / 96 = 7.875 points. The lower limit of 1 keeps the division valid if the device reports
    // no resolution.
    font.setPointSizeF(kTextPixels * 72.0 / std::max(logicalDpiY(), 1));
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize ReZazezeCreditsPill::sizeHint() const {
    const QFontMetricsF metrics(textFont());
    // Everything but the text takes 10 + 12 + 5 + 10 = 37 pixels, so a text 52.3 wide gives 89.3,
    // rounded up to 90. Rounding down could cut the last digit or letter. The spacing here must
    // match the one in paintEvent.
    const double width = kPaddingH + kIconPixels + kIconGap + metrics.horizontalAdvance(text_) + kPaddingH;
    const double height = std::max(metrics.height(), double(kIconPixels)) + 2 * kPaddingV;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void ReZazezeCreditsPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The half-pixel inset puts the middle of the 1 px outline on pixel centres, so the stroke
    // stays inside the widget and is not clipped at its edges.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = area.height() / 2;
    QBrush ink;
    if (look() == Look::normal) {
        // The ring gets the full rectangle, unlike the outlined warnings, and half the height as
        // radius to round the ends completely.
        theme::paintAiGradientRing(painter, QRectF(rect()), rect().height() / 2.0, QColor::fromRgba(kNormalFill));
        ink = QColor::fromRgba(kNormalText);
    } else {
        const bool low = look() == Look::low;
        painter.setPen(QPen(QColor::fromRgba(low ? kLowBorder : kEmptyBorder), 1));
        painter.setBrush(QColor::fromRgba(low ? kLowFill : kEmptyFill));
        painter.drawRoundedRect(area, radius, radius);
        ink = QColor::fromRgba(low ? kLowInk : kEmptyInk);
    }
    const QRectF icon(kPaddingH, (height() - kIconPixels) / 2.0, kIconPixels, kIconPixels);
    painter.setFont(theme::materialIconFont(kIconPixels));
    // The normal pill's sparkle is the AI identity's, in the gradient; the warnings' is plain.
    painter.setPen(QPen(look() == Look::normal ? QBrush(theme::aiGradient(icon)) : ink, 1));
    painter.drawText(icon, Qt::AlignCenter, theme::iconText(theme::glyph::autoAwesome));
    painter.setFont(textFont());
    painter.setPen(QPen(ink, 1));
    // QRectF::right() is x plus width, here 10 + 12 = 22, so the text starts at 27 and ends 10
    // pixels before the right edge, which is the room sizeHint reserved.
    const QRectF textArea(icon.right() + kIconGap, 0, width() - icon.right() - kIconGap - kPaddingH, height());
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_);
}

namespace {

// Segment content colours and fills.
constexpr QRgb kBarFill = 0xFF0B1220;
constexpr QRgb kBarBorder = 0xFF1F2937;
constexpr QRgb kRaisedFill = 0xFF1E293B;
constexpr QRgb kRaisedBorder = 0xFF334155;
constexpr QRgb kRingInner = 0xFF111827;
constexpr QRgb kSelectedText = 0xFFF8FAFC;
constexpr QRgb kMutedText = 0xFF94A3B8;
constexpr double kBarRadius = 12;
constexpr int kBarPadding = 3;
// The bar's radius less its padding, 12 - 3 = 9, so a segment's corners run parallel to the bar's.
constexpr double kSegmentRadius = 9;
constexpr int kLabelPixels = 13;
constexpr int kSparklePixels = 13;

// `text` in at most two lines of `width`, the second cut with an ellipsis when more is left.
QStringList twoLines(const QString& text, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    // Text that fits stays whole on one line, so the callers centre a single line rather than a
    // pair.
    if (metrics.horizontalAdvance(text) <= width) {
        return {text};
    }
    // The layout is used only to find where the first line breaks: one line is created at the
    // given width, and its length splits the text. What follows goes to the second line, which is
    // elided if it is still too wide.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const QString head = text.left(first.textLength()).trimmed();
    const QString rest = text.mid(first.textLength()).trimmed();
    // If the first line holds nothing but spaces, or nothing at all, the split is of no use and
    // the whole text is elided on one line.
    if (head.isEmpty()) {
        return {metrics.elidedText(text, Qt::ElideRight, width)};
    }
    return {head, metrics.elidedText(rest, Qt::ElideRight, width)};
}

}  // namespace

// One segment: a button that paints its own fill (eased in and out) and content. It is checkable
// only to announce its selected state; a tap never changes that state itself.
class AiSegmentButton final : public QAbstractButton {
public:
    AiSegmentButton(const AiSegment& segment, QWidget* parent) : QAbstractButton(parent), ai_(segment.ai) {
        setText(segment.label);
        setAccessibleName(segment.label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        fill_.setDuration(AiSegmentedTabs::kFillAnimationMs);
        fill_.setEasingCurve(QEasingCurve::OutCubic);
        // Each step of the easing lands in amount_, the single value paintEvent reads for the
        // strength of the fill.
        QObject::connect(&fill_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            amount_ = value.toDouble();
            update();
        });
    }

    // The checked state changes at once, while the fill may follow over time. A change in
    // mid-course starts from the amount now shown: a segment at 0.6 that loses the selection eases
    // from 0.6 to 0 without a jump. If nothing is to be eased, the amount is set directly and one
    // repaint is asked for.
    void setSelected(bool selected, bool animate) {
        setChecked(selected);
        const double target = selected ? 1.0 : 0.0;
        // Also needed on the direct path, where a running animation would overwrite amount_ with
        // its next step.
        fill_.stop();
        if (!animate || amount_ == target) {
            amount_ = target;
            update();
            return;
        }
        fill_.setStartValue(amount_);
        fill_.setEndValue(target);
        fill_.start();
    }

    double amount() const { return amount_; }

protected:
    // QAbstractButton calls this on a click to toggle a checkable button. Left empty, it leaves
    // setSelected as the one place here that changes the checked state.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF area(rect());
        // The AI segment hands amount_ on to the ring painter, even at 0; a plain segment paints
        // no fill at 0 and otherwise fades it through the painter's opacity.
        if (ai_) {
            theme::paintAiGradientRing(painter, area, kSegmentRadius, QColor::fromRgba(kRingInner), 1, amount_);
        } else if (amount_ > 0) {
            // The saved state brings back full opacity, so the label drawn next does not fade
            // along with the fill.
            painter.save();
            painter.setOpacity(amount_);
            painter.setPen(QPen(QColor::fromRgba(kRaisedBorder), 1));
            painter.setBrush(QColor::fromRgba(kRaisedFill));
            painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), kSegmentRadius, kSegmentRadius);
            painter.restore();
        }

        QFont font = this->font();
        font.setPixelSize(kLabelPixels);
        const bool selected = isChecked();
        // An AI label is bold in both states. A plain one switches weight with the checked state,
        // at once and not with the easing, and the wider bold text can then break or elide
        // differently.
        font.setWeight(ai_ || selected ? QFont::Bold : QFont::Medium);
        const double inset = 8;
        const double sparkle = ai_ ? kSparklePixels + 5 : 0;
        // In a segment 120 wide, a plain label gets 120 - 16 = 104 pixels and an AI label 120 - 16
        // - 18 = 86, since the sparkle and its gap take 13 + 5. The limit of 1 keeps the width
        // positive in a very narrow segment.
        const QStringList lines = twoLines(text(), font, std::max(area.width() - 2 * inset - sparkle, 1.0));
        const QFontMetricsF metrics(font);
        double textWidth = 0;
        for (const QString& line : lines) {
            textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
        }
        // Sparkle and text are centred as one block. With a segment 120 wide, 18 for the sparkle
        // and a text of 60, the block starts at (120 - 18 - 60) / 2 = 21.
        const double left = (area.width() - sparkle - textWidth) / 2;
        const double blockHeight = metrics.height() * lines.size();
        const QRectF content(left, (area.height() - blockHeight) / 2, sparkle + textWidth, blockHeight);
        // The AI segment's sparkle and label in the gradient over the pair of them.
        const QBrush ink = ai_ ? QBrush(theme::aiGradient(content))
                               : QBrush(QColor::fromRgba(selected ? kSelectedText : kMutedText));
        painter.setPen(QPen(ink, 1));
        if (ai_) {
            painter.setFont(theme::materialIconFont(kSparklePixels));
            painter.drawText(
                QRectF(content.left(), (area.height() - kSparklePixels) / 2, kSparklePixels, kSparklePixels),
                Qt::AlignCenter, theme::iconText(theme::glyph::autoAwesome));
        }
        painter.setFont(font);
        // Both lines share the width of the wider one and are centred in it. The extra pixel
        // leaves slack for rounding in the text measurement.
        for (int line = 0; line < lines.size(); ++line) {
            painter.drawText(QRectF(content.left() + sparkle, content.top() + line * metrics.height(), textWidth + 1,
                                    metrics.height()),
                             Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, lines[line]);
        }
    }

private:
    bool ai_ = false;
    double amount_ = 0;
    QVariantAnimation fill_;
};

namespace {

// A segment as assistive technology meets it: a button (a checkable QAbstractButton would read as
// a check box) that says whether it is the selected one and can be pressed.
class AiSegmentAccessible final : public QAccessibleWidget {
public:
    explicit AiSegmentAccessible(AiSegmentButton* segment) : QAccessibleWidget(segment, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // The button role alone would not tell which segment is selected, so the checkable and
        // checked flags are added to the widget's own state.
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? button()->accessibleName() : QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    // click() emits the same signal as a mouse click, so an assistive press runs the callback and
    // leaves the selection to the owner. A disabled button ignores it.
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            button()->click();
        }
    }

private:
    // The cast holds because the constructor accepts nothing but an AiSegmentButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// AiSegmentButton has no Q_OBJECT, so the class name Qt passes in is that of its base and cannot
// identify it; the dynamic_cast does. A null result lets Qt go on to its other factories.
QAccessibleInterface* aiSegmentAccessibleFactory(const QString&, QObject* object) {
    auto* segment = dynamic_cast<AiSegmentButton*>(object);
    return segment ? new AiSegmentAccessible(segment) : nullptr;
}

}  // namespace

AiSegmentedTabs::AiSegmentedTabs(std::vector<AiSegment> segments, int selectedIndex, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)) {
    // The static initialiser runs once per process, however many bars are made, and before this
    // bar's first button exists.
    static const bool accessibleSegments = [] {
        QAccessible::installFactory(aiSegmentAccessibleFactory);
        return true;
    }();
    (void)accessibleSegments;
    setObjectName(QStringLiteral("ai-segmented-tabs"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBarPadding, kBarPadding, kBarPadding, kBarPadding);
    row->setSpacing(kBarPadding);
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        auto* button = new AiSegmentButton(segments_[index], this);
        // The captured index stays valid because segments_ keeps its size and order after
        // construction.
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            // The callback is copied so that it outlives its own call even if it deletes this bar.
            // Nothing of the bar is read after it returns.
            const std::function<void()> onTap = segments_[index].onTap;
            if (onTap) {
                onTap();
            }
        });
        row->addWidget(button, 1);
        buttons_.push_back(button);
    }
    selected_ = selectedIndex;
    // The first selection is set without easing, so the bar appears in its final state. An index
    // outside the list, such as -1, leaves each segment unselected.
    for (std::size_t at = 0; at < buttons_.size(); ++at) {
        buttons_[at]->setSelected(static_cast<int>(at) == selectedIndex, false);
    }
}

// at() checks the range: a negative index turns into a huge unsigned one and throws
// std::out_of_range, as does one past the end.
QAbstractButton* AiSegmentedTabs::segment(int index) const {
    return buttons_.at(static_cast<std::size_t>(index));
}

double AiSegmentedTabs::selectionAmount(int index) const {
    return buttons_.at(static_cast<std::size_t>(index))->amount();
}

void AiSegmentedTabs::setSelectedIndex(int index) {
    // Choosing the current segment again leaves an easing in progress undisturbed.
    if (index == selected_) {
        return;
    }
    selected_ = index;
    // Each button is told, not just the two that change. One already resting at its target returns
    // without starting an animation, and one still fading out goes on from where it is.
    for (std::size_t at = 0; at < buttons_.size(); ++at) {
        buttons_[at]->setSelected(static_cast<int>(at) == index, true);
    }
}

// Paints only the bar's background; the segment buttons are children and are drawn over it.
void AiSegmentedTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(kBarBorder), 1));
    painter.setBrush(QColor::fromRgba(kBarFill));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBarRadius, kBarRadius);
}

}  // namespace orvelle
