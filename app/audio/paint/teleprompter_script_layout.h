#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace orvelle {

// The teleprompter's script laid out once for a width: 30 px medium text, centred, lines 1.55
// font sizes apart, each paragraph of the script wrapped at word boundaries. Laying out is the
// only work that grows with the script; drawing finds the lines inside the clip by a binary
// search and draws only those, so a frame costs the same for three words as for an hour's read.
class TeleprompterScriptLayout {
public:
    static constexpr double kFontPixelSize = 30.0;
    static constexpr double kLineHeightFactor = 1.55;
    static constexpr double kLetterSpacing = 0.2;
    static constexpr unsigned kTextColor = 0xFFF1F5F9;

    TeleprompterScriptLayout();
    ~TeleprompterScriptLayout();

    // Lays `script` out at `width`; does nothing when both are as before.
    void layOut(const QString& script, double width);
    double height() const { return height_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }

    // Draws the lines that meet `clipTop`..`clipBottom` (painter coordinates) with the text's top at `y`.
    void draw(QPainter& painter, double y, double clipTop, double clipBottom) const;

    static QFont scriptFont();

private:
    struct PlacedLine {
        const QTextLayout* layout;
        int lineIndex;
        double top;
    };

    QString script_;
    double width_ = -1.0;
    double height_ = 0.0;
    std::vector<std::unique_ptr<QTextLayout>> paragraphs_;
    std::vector<PlacedLine> lines_;
};

}  // namespace orvelle
