#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

#include "support/contrast.h"
#include "support/region_colours.h"

namespace orvelle::testing {

// How many clearly different colours a picture holds (channels quantised by `step`), counted up
// to 64: a window that has drawn its controls holds many, an unpainted one one or two.
int distinctColours(const QImage& shot, int step);

// The share of `region`'s pixels (the part inside the picture) for which `counts` holds; 0 for a
// region outside it.
double regionShare(const QImage& shot, const QRect& region, const std::function<bool(const QColor&)>& counts);

// The share of `region`'s pixels within `tolerance` (a colour distance) of `colour`.
double shareNear(const QImage& shot, const QRect& region, const QColor& colour, int tolerance);

// The share of pixels darker than a dim grey.
double darkShare(const QImage& shot);

// The share of pixels that differ by more than a little between two pictures of one size.
double changedShare(const QImage& before, const QImage& after);

// The mean difference of the channels of two pictures within `region`, 0 to 255, read on every
// second pixel of every second row.
double meanDifference(const QImage& a, const QImage& b, const QRect& region);

// One row of the run's table of dialogs: the dialog's background, the colour its text is drawn in
// and the ratio between them.
struct ContrastRow {
    QString dialog;
    QColor background;
    QColor text;
    double ratio = 0;
};

// Reads a dialog's picture as a reader's eye does: the background is its commonest colour, the
// text the ink that stands out most from it in the upper part, where a dialog's labels are (the
// button row at its foot may be drawn in other colours). Anti-aliased edges are passed over by
// taking the strongest colour that at least a few dozen pixels share.
ContrastRow textContrastOf(const QString& dialog, const QImage& shot);

}  // namespace orvelle::testing
