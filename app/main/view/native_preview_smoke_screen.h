#pragma once

#include <QWidget>

class QLabel;

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle {

class NativePreviewSmokeScript;
class TextureView;

// The native preview harness's window: on black, the preview texture centred in a framed 8:7 box
// (black while none is open) and the script's status line under it. No controls: the script
// drives everything.
class NativePreviewSmokeScreen : public QWidget {
    Q_OBJECT

public:
    NativePreviewSmokeScreen(NativePreviewSmokeScript& script, channels::TextureRegistrar& textures,
                             QWidget* parent = nullptr);

    QRect pictureBox() const;
    QString statusText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void placePicture();

    NativePreviewSmokeScript& script_;
    TextureView* picture_ = nullptr;
    QLabel* status_ = nullptr;
};

// The native export harness's window: the script's status text centred on black.
class NativeExportSmokeScreen : public QWidget {
    Q_OBJECT

public:
    explicit NativeExportSmokeScreen(const QString& status, QWidget* parent = nullptr);
    void setStatus(const QString& status);
    QString statusText() const;

private:
    QLabel* status_ = nullptr;
};

}  // namespace orvelle
