#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMargins>
#include <QWidget>

namespace orvelle {

// Paints its widget (drawn in white) with the AI gradient showing through it: the widget keeps
// its shape and alpha and takes the gradient's colours over its own bounds.
class AiGradientMask : public QGraphicsEffect {
    Q_OBJECT

public:
    // Installs the mask on `child` (which owns it) and returns `child`.
    static QWidget* wrap(QWidget* child);

    explicit AiGradientMask(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

protected:
    void draw(QPainter* painter) override;
};

// The sparkle icon of the standard icon set at `iconSize`, in the AI gradient.
class AiSparkle : public QLabel {
    Q_OBJECT

public:
    explicit AiSparkle(int iconSize, QWidget* parent = nullptr);
};

// Bold text in the AI gradient on one line per explicit line break, at most two, elided.
class AiGradientText : public QLabel {
    Q_OBJECT

public:
    AiGradientText(const QString& text, const QFont& style, QWidget* parent = nullptr);
};

// A one-pixel gradient outline around a solid rounded inner area holding `child` with
// `padding`. The inner radius is the outer radius minus 1, kept within 0 and the radius.
class AiGradientBorder : public QWidget {
    Q_OBJECT

public:
    AiGradientBorder(QWidget* child, double cornerRadius, QColor fill, QMargins padding, QWidget* parent = nullptr,
                     double borderWidth = 1);

    double innerRadius() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    QColor fill_;
    double borderWidth_;
};

}  // namespace orvelle
