/*
 * Loads the lockup drawing once, when the row is built, and scales it to a fixed height at each
 * paint; if it did not load, the row keeps its height and stays blank.
 */
#include "theme/view/branding_row.h"

#include <QDir>
#include <QPainter>

namespace orvelle {

QString BrandingRow::lockupAsset(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("assets/branding/lockup-ai-for-dark-bg.svg"));
}

BrandingRow::BrandingRow(const QString& dataFolder, QWidget* parent) : QWidget(parent) {
    renderer_.load(lockupAsset(dataFolder));
    setFixedHeight(kRowHeight);
}

void BrandingRow::paintEvent(QPaintEvent*) {
    if (!renderer_.isValid()) {
        return;
    }
    QPainter painter(this);
    const QSizeF natural = renderer_.defaultSize();
    // The width follows the drawing's proportions: 200 x 64 is drawn 100 x 32. The test avoids
    // dividing by a zero height.
    const double width = natural.height() > 0 ? natural.width() * kImageHeight / natural.height() : 0;
    renderer_.render(&painter, QRectF(0, (kRowHeight - kImageHeight) / 2.0, width, kImageHeight));
}

}  // namespace orvelle
