#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

namespace orvelle {

// The colours of reframe keyframes and their stretches.
namespace reframe_colors {
inline constexpr QRgb kCyan = 0xFF22D3EE;
inline constexpr QRgb kLightCyan = 0xFF67E8F9;
inline constexpr QRgb kPaleCyan = 0xFFCFFAFE;
inline constexpr QRgb kAmber = 0xFFFBBF24;
inline constexpr QRgb kDarkSlate = 0xFF0F172A;
inline constexpr QRgb kNodeFill = 0xFF0B1220;
}  // namespace reframe_colors

// A keyframe's dot on the reframe rail: amber when it holds the stretch after it, cyan otherwise;
// 18 px, white with a glow when selected, 14 px and dark otherwise, with a 3 × 3 px centre dot.
class ReframeNode {
public:
    static constexpr double kDiameter = 14.0;
    static constexpr double kSelectedDiameter = 18.0;

    ReframeNode(bool selected, bool locked) : selected_(selected), locked_(locked) {}

    bool selected() const { return selected_; }
    bool locked() const { return locked_; }

    // Drawn centred on `centre`. `settled` (0..1) is how far a change of selection has come from
    // the other look to this one; size and decoration blend between the two.
    void paint(QPainter& painter, QPointF centre, double settled = 1.0) const;

private:
    bool selected_;
    bool locked_;
};

// Where a keyframe would be added: a 14 px translucent cyan circle with a 1.4 px cyan border.
class ReframeNodeGhost {
public:
    static constexpr double kDiameter = 14.0;
    void paint(QPainter& painter, QPointF centre) const;
};

}  // namespace orvelle
