#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

// One audio clip in its row: the box in its muted, selected or affected look, the waveform from
// the clip's slice of peaks or a seeded placeholder, the label, the trim handles and the close
// button.

namespace orvelle {

// A clip whose peaks are not known: while they load, a flat slate fill; otherwise bars whose
// heights follow from the seed, one every 4 px, so a clip keeps its look between repaints.
class AudioWaveformPlaceholderPainter {
public:
    AudioWaveformPlaceholderPainter(bool muted, int64_t seed, bool loading)
        : muted_(muted), seed_(seed), loading_(loading) {}
    // The bar's half height as a share of the box height at x, in 0.08..0.30.
    static double barHalfHeightShare(int64_t seed, double x);
    void paint(QPainter& painter, const QRectF& box) const;

private:
    bool muted_;
    int64_t seed_;
    bool loading_;
};

// One 1.4 px line a peak, evenly spread over the width, around a centre line at 62 % of the
// height; nothing for no peaks.
class AudioWaveformPeaksPainter {
public:
    AudioWaveformPeaksPainter(const std::vector<double>& peaks, bool muted) : peaks_(peaks), muted_(muted) {}
    void paint(QPainter& painter, const QRectF& box) const;

private:
    const std::vector<double>& peaks_;
    bool muted_;
};

class AudioClipBoxPainter {
public:
    static constexpr double kTrimHandleWidthPx = 10.0;
    static constexpr double kCloseButtonSizePx = 14.0;
    static constexpr double kCloseButtonTopPx = 4.0;
    static constexpr double kCloseButtonRightPx = 10.0;
    static constexpr double kCloseButtonMinimumSpanPx = 28.0;

    struct Clip {
        QString label;
        bool muted = false;
        bool selected = false;
        bool affected = false;
        // duration × zoom: whether the close button fits.
        double spanPx = 0.0;
        // The clip's slice of peaks; null: the placeholder.
        const std::vector<double>* peaks = nullptr;
        int64_t seed = 0;
        bool loading = false;
    };

    static bool showsCloseButton(const Clip& clip) { return clip.selected && clip.spanPx >= kCloseButtonMinimumSpanPx; }
    static QRectF startHandleRect(const QRectF& box);
    static QRectF endHandleRect(const QRectF& box);
    static QRectF closeButtonRect(const QRectF& box);

    // From the box's kept picture (the box on whole pixels).
    void paint(QPainter& painter, const QRectF& box, const Clip& clip) const;

private:
    void paintDirect(QPainter& painter, const QRectF& box, const Clip& clip) const;
};

}  // namespace orvelle
