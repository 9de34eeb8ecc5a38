#pragma once

#include <QPushButton>

namespace orvelle {

// The first tile of the RE Zazeze grid: the AI gradient ring around a dark face with the sparkle
// (28 px, in the gradient) above "Create AI Text" in bold. A click opens the AI text composer.
class CreateAiTextTile : public QPushButton {
    Q_OBJECT

public:
    static constexpr int kSparklePixels = 28;
    static constexpr double kCornerRadius = 12;

    explicit CreateAiTextTile(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvelle
