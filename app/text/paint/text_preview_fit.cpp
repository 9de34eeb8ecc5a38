#include "text/paint/text_preview_fit.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QTextLayout>

#include "canvas/paint/canvas_text_style.h"
#include "text/model/line_break_candidates.h"
#include "text/paint/overlay_font_text_style.h"

namespace orvelle {
namespace {

constexpr double kPreviewMeasureSizePx = 100.0;
constexpr double kPreviewBalanceBelowPx = 13.0;

double previewFitFiniteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// What a fit needs of a style, read once per fit: the measuring font at 100 px and the budget the
// plate and effects take.
struct PreviewFitMetrics {
    QFont font;
    double lineHeight = 1.2;
    double reservedEm = 0.0;  // 2 × padding + 2 × the widest of outline, glow and shadow blur

    explicit PreviewFitMetrics(const TextOverlayStyle& style) {
        lineHeight = previewFitFiniteOr(style.lineHeight(), TextOverlayStyle().lineHeight());
        font = canvasFont(overlayFontTextStyle(QString::fromStdString(style.fontFamily()),
                                               static_cast<ArgbColor>(style.fillColor()),
                                               overlayFontWeight(style.fontWeightIndex()), style.italic(),
                                               kPreviewMeasureSizePx, style.letterSpacingEm() * kPreviewMeasureSizePx,
                                               lineHeight));
        const double pad =
            style.background() ? previewFitFiniteOr(style.background()->paddingEm(), TextBackgroundStyle().paddingEm()) : 0.0;
        double margin = previewFitFiniteOr(style.strokeWidthEm(), 0.0);
        if (style.glow()) {
            margin = std::max(margin, previewFitFiniteOr(style.glow()->radiusEm(), 0.0));
        }
        if (style.shadow()) {
            margin = std::max(margin, previewFitFiniteOr(style.shadow()->blurEm(), 0.0));
        }
        reservedEm = 2.0 * pad + 2.0 * margin;
    }
};

// The laid-out width of one line at 100 px, without a width limit.
double previewLineWidth(const QFont& font, const QString& line) {
    QTextLayout layout(line, font);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    double width = 0.0;
    if (textLine.isValid()) {
        textLine.setNumColumns(static_cast<int>(line.size()) + 1);
        width = textLine.naturalTextWidth();
    }
    layout.endLayout();
    return width;
}

// The fitted size from the widest line's width at 100 px and the number of lines.
double previewFitSize(const PreviewFitMetrics& metrics, double widestLinePx, int lines, QSizeF tileSize) {
    const double widthEm = std::max(widestLinePx / kPreviewMeasureSizePx, 0.5);
    const double byWidth = 0.82 * tileSize.width() / (widthEm + metrics.reservedEm);
    const double cap = 0.36 * tileSize.height();
    const double byHeight = cap / (metrics.lineHeight * lines + metrics.reservedEm);
    // Bounds applied as min(max()): a tile too low for 4 px gets the cap.
    return std::min(std::max(std::min(byWidth, byHeight), 4.0), cap);
}

double previewFitOfContent(const PreviewFitMetrics& metrics, const QString& content, QSizeF tileSize) {
    const QStringList lines = content.split(QLatin1Char('\n'));
    double widest = 0.0;
    for (const QString& line : lines) {
        widest = std::max(widest, previewLineWidth(metrics.font, line));
    }
    return previewFitSize(metrics, widest, static_cast<int>(lines.size()), tileSize);
}

}  // namespace

double previewFitFontSize(const TextOverlayData& data, QSizeF tileSize) {
    return previewFitOfContent(PreviewFitMetrics(*data.style()), QString::fromStdString(data.content()), tileSize);
}

double previewFitScale(const TextOverlayData& data, QSizeF tileSize) {
    const double fraction = previewFitFiniteOr(data.style()->fontSizeFrac(), TextOverlayStyle().fontSizeFrac());
    return previewFitFontSize(data, tileSize) / std::max(fraction, 0.001);
}

TextOverlayData::Ptr withBalancedPreviewLineBreaks(const TextOverlayData::Ptr& data, QSizeF tileSize) {
    const QString content = QString::fromStdString(data->content());
    if (content.contains(QLatin1Char('\n'))) {
        return data;
    }
    const PreviewFitMetrics metrics(*data->style());
    double best = previewFitOfContent(metrics, content, tileSize);
    // No two-line form fits above the height limit of two lines: nothing to measure then.
    const double twoLineLimit = previewFitSize(metrics, 0.0, 2, tileSize);
    if (best >= kPreviewBalanceBelowPx || best >= twoLineLimit) {
        return data;
    }
    // Break candidates share their halves; each distinct line is measured once.
    std::map<QString, double> widths;
    const auto widthOf = [&](const QString& line) {
        const auto found = widths.find(line);
        if (found != widths.end()) {
            return found->second;
        }
        return widths.emplace(line, previewLineWidth(metrics.font, line)).first->second;
    };
    QString kept;
    for (const QString& candidate : lineBreakCandidates(content)) {
        const qsizetype cut = candidate.indexOf(QLatin1Char('\n'));
        const double widest = std::max(widthOf(candidate.left(cut)), widthOf(candidate.mid(cut + 1)));
        const double size = previewFitSize(metrics, widest, 2, tileSize);
        if (size > best) {
            best = size;
            kept = candidate;
        }
    }
    return kept.isEmpty() ? data : data->copyWith({.content = kept.toStdString()});
}

}  // namespace orvelle
