#pragma once

#include <QFrame>
#include <QLabel>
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

// The credit balance of the AI features as a small pill.
class ReZazezeCreditsPill : public QLabel {
    Q_OBJECT

public:
    explicit ReZazezeCreditsPill(int balance, QWidget* parent = nullptr);
    void setBalance(int balance);
};

struct AiSegment {
    QString label;
    std::function<void()> onTap;
    // Drawn as the AI segment, with the sparkle.
    bool ai = false;
};

// Equal-width segments 42 px high, one of them selected; a tap runs the segment's callback (the
// owner then selects it).
class AiSegmentedTabs : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 42;

    AiSegmentedTabs(std::vector<AiSegment> segments, int selectedIndex, QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    QPushButton* segment(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }

private:
    std::vector<AiSegment> segments_;
    std::vector<QPushButton*> buttons_;
    int selected_ = 0;
};

}  // namespace orvelle
