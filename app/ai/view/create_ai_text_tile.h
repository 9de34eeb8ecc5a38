#pragma once

#include <QPushButton>

namespace orvelle {

// Every tile of the RE Zazeze grid is this much wider than high.
inline constexpr double kAiTextTileWidthToHeight = 0.92;
// The height of a tile `width` wide, and the size a tile asks for.
int aiTextTileHeightFor(int width);
QSize aiTextTileSizeHint();

// The first tile of the RE Zazeze grid: the AI gradient ring around a dark face with the sparkle
// (28 px, in the gradient) above "Create AI Text" in bold. A click opens the AI text composer.
class CreateAiTextTile : public QPushButton {
    Q_OBJECT

public:
    static constexpr int kSparklePixels = 28;
    static constexpr double kCornerRadius = 12;

    explicit CreateAiTextTile(QWidget* parent = nullptr);

    // As high as the grid's column is wide over the tiles' ratio.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return aiTextTileHeightFor(width); }
    QSize sizeHint() const override { return aiTextTileSizeHint(); }
    // No minimum of its own (the label is elided), as the saved tiles have none: the grid's two
    // columns then keep one width when the pane is narrow.
    QSize minimumSizeHint() const override { return {}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvelle
