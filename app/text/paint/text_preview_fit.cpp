#include "text/paint/text_preview_fit.h"

#include <algorithm>
#include <cmath>

#include "canvas/paint/canvas_text_layout.h"
#include "text/model/line_break_candidates.h"
#include "text/paint/overlay_font_text_style.h"

namespace orvelle {
namespace {

constexpr double kPreviewMeasureSizePx = 100.0;
constexpr double kPreviewBalanceBelowPx = 13.0;

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

double previewFitFontSizeFor(const TextOverlayData& data, const QString& content, QSizeF tileSize) {
    const TextOverlayStyle& style = *data.style();
    const TextOverlayStyle defaults;
    const double lineHeight = finiteOr(style.lineHeight(), defaults.lineHeight());
    const CanvasTextStyle measureStyle = overlayFontTextStyle(
        QString::fromStdString(style.fontFamily()), static_cast<ArgbColor>(style.fillColor()),
        overlayFontWeight(style.fontWeightIndex()), style.italic(), kPreviewMeasureSizePx,
        style.letterSpacingEm() * kPreviewMeasureSizePx, lineHeight);
    const CanvasTextLayout layout(content, measureStyle);
    const double widthEm = std::max(layout.width() / kPreviewMeasureSizePx, 0.5);

    const double pad = style.background() ? finiteOr(style.background()->paddingEm(), TextBackgroundStyle().paddingEm())
                                          : 0.0;
    double margin = finiteOr(style.strokeWidthEm(), 0.0);
    if (style.glow()) {
        margin = std::max(margin, finiteOr(style.glow()->radiusEm(), 0.0));
    }
    if (style.shadow()) {
        margin = std::max(margin, finiteOr(style.shadow()->blurEm(), 0.0));
    }
    const double lines = static_cast<double>(std::max<qsizetype>(content.count(QLatin1Char('\n')) + 1, 1));

    const double byWidth = 0.82 * tileSize.width() / (widthEm + 2.0 * pad + 2.0 * margin);
    const double cap = 0.36 * tileSize.height();
    const double byHeight = cap / (lineHeight * lines + 2.0 * pad + 2.0 * margin);
    // Bounds applied as min(max()): a tile too low for 4 px gets the cap.
    return std::min(std::max(std::min(byWidth, byHeight), 4.0), cap);
}

}  // namespace

double previewFitFontSize(const TextOverlayData& data, QSizeF tileSize) {
    return previewFitFontSizeFor(data, QString::fromStdString(data.content()), tileSize);
}

double previewFitScale(const TextOverlayData& data, QSizeF tileSize) {
    const double fraction = finiteOr(data.style()->fontSizeFrac(), TextOverlayStyle().fontSizeFrac());
    return previewFitFontSize(data, tileSize) / std::max(fraction, 0.001);
}

TextOverlayData::Ptr withBalancedPreviewLineBreaks(const TextOverlayData::Ptr& data, QSizeF tileSize) {
    const QString content = QString::fromStdString(data->content());
    double best = previewFitFontSizeFor(*data, content, tileSize);
    if (content.contains(QLatin1Char('\n')) || best >= kPreviewBalanceBelowPx) {
        return data;
    }
    QString kept;
    for (const QString& candidate : lineBreakCandidates(content)) {
        const double size = previewFitFontSizeFor(*data, candidate, tileSize);
        if (size > best) {
            best = size;
            kept = candidate;
        }
    }
    return kept.isEmpty() ? data : data->copyWith({.content = kept.toStdString()});
}

}  // namespace orvelle
