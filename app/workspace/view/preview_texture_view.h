#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle {

// Shows the newest frame of one registered texture, scaled to fit and centred on black. Repaints
// when the texture's producer marks a frame available. UI thread only; the registrar outlives it.
class PreviewTextureView : public QWidget {
    Q_OBJECT

public:
    explicit PreviewTextureView(channels::TextureRegistrar& textures, QWidget* parent = nullptr);
    ~PreviewTextureView() override;

    // The texture to show; none shows black.
    void setTextureId(std::optional<int64_t> textureId);
    std::optional<int64_t> textureId() const { return textureId_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    channels::TextureRegistrar& textures_;
    std::optional<int64_t> textureId_;
};

}  // namespace orvelle
