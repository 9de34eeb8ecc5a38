#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

class QImage;
class QPainter;

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle {

enum class PictureFit { contain, cover };

// Draws `image` turned by `quarterTurns` and fitted into `area` (a quarter turn swaps its sides
// before the fit), centred and clipped to `area` within the painter's own clip.
void drawTurnedPicture(QPainter& painter, const QImage& image, const QRectF& area, PictureFit fit, int quarterTurns);

// Shows the newest frame of one registered texture, turned by whole quarter turns and scaled into
// the widget (contain: all of it, centred; cover: filling the widget, the excess cut equally),
// on black unless told otherwise. Repaints when the texture's producer marks a frame available.
// Every preview path and the diagnostic harnesses show their pictures through it. UI thread
// only; the registrar outlives it.
class TextureView : public QWidget {
    Q_OBJECT

public:
    using Fit = PictureFit;

    explicit TextureView(channels::TextureRegistrar& textures, QWidget* parent = nullptr);
    ~TextureView() override;

    // The texture to show; none shows the backing alone.
    void setTextureId(std::optional<int64_t> textureId);
    std::optional<int64_t> textureId() const { return textureId_; }
    void setFit(Fit fit);
    void setQuarterTurns(int quarterTurns);
    // Black behind the picture (the default); without it the parent shows through the margins.
    void setBlackBacking(bool black);
    // How many frames it painted (tests and diagnostics).
    int paintedFrames() const { return paintedFrames_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    channels::TextureRegistrar& textures_;
    std::optional<int64_t> textureId_;
    Fit fit_ = Fit::contain;
    int quarterTurns_ = 0;
    bool blackBacking_ = true;
    int paintedFrames_ = 0;
};

}  // namespace orvelle
