/*
 * Shows the state of the two native harnesses on black pages. The preview screen follows its
 * script: each changed signal leads to refresh, which copies the texture id and status and then
 * lays both out by hand. The export screen has no script to follow and shows whatever text
 * setStatus was last given.
 */
#include "main/view/native_preview_smoke_screen.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "main/model/native_preview_smoke_script.h"
#include "preview/view/texture_view.h"

namespace orvelle {

namespace {

constexpr int kSmokeScreenMargin = 24;
constexpr int kSmokeStatusGap = 12;
constexpr double kSmokePictureAspect = 8.0 / 7.0;
const QColor kSmokeFrameColour(0x5a, 0x5a, 0x5a);

QLabel* smokeStatusLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #e6e6e6; font-size: 13px;"));
    return label;
}

void makeBlackPage(QWidget& page) {
    page.setAutoFillBackground(true);
    QPalette colours = page.palette();
    colours.setColor(QPalette::Window, Qt::black);
    page.setPalette(colours);
}

}  // namespace

NativePreviewSmokeScreen::NativePreviewSmokeScreen(NativePreviewSmokeScript& script,
                                                   channels::TextureRegistrar& textures, QWidget* parent)
    : QWidget(parent), script_(script) {
    setObjectName(QStringLiteral("nativePreviewSmokeScreen"));
    makeBlackPage(*this);
    picture_ = new TextureView(textures, this);
    status_ = smokeStatusLabel(this);
    status_->setObjectName(QStringLiteral("nativePreviewSmokeStatus"));
    connect(&script_, &NativePreviewSmokeScript::changed, this, &NativePreviewSmokeScreen::refresh);
    // The signal reports only later changes, so the script's present state is read once here.
    refresh();
}

QRect NativePreviewSmokeScreen::pictureBox() const {
    return picture_->geometry();
}

QString NativePreviewSmokeScreen::statusText() const {
    return status_->text();
}

void NativePreviewSmokeScreen::refresh() {
    picture_->setTextureId(script_.textureId());
    status_->setText(script_.status());
    // A new status text may wrap to a different number of lines, which changes the room left for
    // the picture.
    placePicture();
}

void NativePreviewSmokeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePicture();
}

// The largest 8:7 box that leaves room for the status line, centred together with it.
void NativePreviewSmokeScreen::placePicture() {
    const int statusWidth = std::max(0, width() - 2 * kSmokeScreenMargin);
    // heightForWidth gives a negative value when a widget's height does not depend on its width;
    // the size hint is used then.
    const int statusHeight =
        status_->heightForWidth(statusWidth) > 0 ? status_->heightForWidth(statusWidth) : status_->sizeHint().height();
    const int freeWidth = std::max(0, width() - 2 * kSmokeScreenMargin);
    const int freeHeight = std::max(0, height() - 2 * kSmokeScreenMargin - statusHeight - kSmokeStatusGap);
    int boxWidth = freeWidth;
    int boxHeight = static_cast<int>(boxWidth / kSmokePictureAspect);
    // In an 848 x 600 window with a 16 px status line, 800 x 524 is free. Full width would need a
    // height of 700, so the height is cut to 524 and the width becomes 598, with top at 24.
    if (boxHeight > freeHeight) {
        boxHeight = freeHeight;
        boxWidth = static_cast<int>(boxHeight * kSmokePictureAspect);
    }
    const int top = (height() - boxHeight - kSmokeStatusGap - statusHeight) / 2;
    picture_->setGeometry((width() - boxWidth) / 2, top, boxWidth, boxHeight);
    status_->setGeometry(kSmokeScreenMargin, top + boxHeight + kSmokeStatusGap, statusWidth, statusHeight);
    // The frame is painted by this widget around the picture, so moving the picture alone would
    // not redraw it.
    update();
}

void NativePreviewSmokeScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(kSmokeFrameColour, 2));
    // The rectangle is larger than the picture because child widgets are drawn over their parent
    // and would cover a line inside their area.
    painter.drawRect(picture_->geometry().adjusted(-2, -2, 1, 1));
}

NativeExportSmokeScreen::NativeExportSmokeScreen(const QString& status, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("nativeExportSmokeScreen"));
    makeBlackPage(*this);
    auto* column = new QVBoxLayout(this);
    status_ = smokeStatusLabel(this);
    status_->setObjectName(QStringLiteral("nativeExportSmokeStatus"));
    column->addWidget(status_);
    setStatus(status);
}

void NativeExportSmokeScreen::setStatus(const QString& status) {
    status_->setText(status);
}

QString NativeExportSmokeScreen::statusText() const {
    return status_->text();
}

}  // namespace orvelle
