#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

namespace orvelle {

// An amber note with an icon (a lock, a coin, an information mark).
class InlineNotice : public QFrame {
    Q_OBJECT

public:
    InlineNotice(char16_t glyph, const QString& text, QWidget* parent = nullptr);
    void setNotice(char16_t glyph, const QString& text);
    QLabel* text() const { return text_; }

private:
    QLabel* icon_;
    QLabel* text_;
};

// A failure's text on a dark red box.
class ErrorNotice : public QFrame {
    Q_OBJECT

public:
    explicit ErrorNotice(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QLabel* text() const { return text_; }

private:
    QLabel* text_;
};

// The RE Zazeze credit balance as a small pill: from 21 credits the normal pill (dark, inside the
// AI gradient ring, the AI sparkle and light grey text); from 1 to 20 an amber warning; at 0 or
// less a red "top up" warning. Painted as one piece, so assistive technology reads only its
// accessible label, never the visible row. It has no action.
class ReZazezeCreditsPill : public QWidget {
    Q_OBJECT

public:
    enum class Look { normal, low, empty };
    // The highest balance that still warns.
    static constexpr int kLowCredits = 20;

    explicit ReZazezeCreditsPill(int credits, QWidget* parent = nullptr);
    void setCredits(int credits);
    int credits() const { return credits_; }
    Look look() const;
    // What the pill shows.
    const QString& text() const { return text_; }

    static QString textFor(int credits);
    static QString accessibleLabelFor(int credits);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr double kTextPixels = 10.5;
    static constexpr int kIconPixels = 12;
    static constexpr int kIconGap = 5;
    static constexpr int kPaddingH = 10;
    static constexpr int kPaddingV = 4;
    static constexpr QRgb kNormalFill = 0xFF0F172A;
    static constexpr QRgb kNormalText = 0xFFCBD5E1;
    static constexpr QRgb kLowFill = 0x1FF59E0B;
    static constexpr QRgb kLowBorder = 0x59F59E0B;
    static constexpr QRgb kLowInk = 0xFFFBBF24;
    static constexpr QRgb kEmptyFill = 0x1FEF4444;
    static constexpr QRgb kEmptyBorder = 0x59EF4444;
    static constexpr QRgb kEmptyInk = 0xFFF87171;

    QFont textFont() const;

    int credits_ = 0;
    QString text_;
};

struct AiSegment {
    QString label;
    std::function<void()> onTap;
    // Drawn as the AI segment, with the sparkle.
    bool ai = false;
};

class AiSegmentButton;

// A rounded bar 42 px high of equal-width segments, one of them selected: a selected AI segment
// sits in the AI gradient ring, a selected plain one on a raised dark fill, the others on
// nothing; a change of selection eases the fills over 140 ms. A tap anywhere on a segment runs its
// callback, also when it is already selected (the owner then selects it). Each segment is a
// button that announces its selected state.
class AiSegmentedTabs : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 42;
    static constexpr int kFillAnimationMs = 140;

    AiSegmentedTabs(std::vector<AiSegment> segments, int selectedIndex, QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    QAbstractButton* segment(int index) const;
    // How far segment `index` shows as selected, 0 to 1 (between them while easing).
    double selectionAmount(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<AiSegment> segments_;
    std::vector<AiSegmentButton*> buttons_;
    int selected_ = 0;
};

}  // namespace orvelle
