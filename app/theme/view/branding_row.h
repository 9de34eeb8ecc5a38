#pragma once

#include <QString>
#include <QSvgRenderer>
#include <QWidget>

namespace orvelle {

// The AI brand lockup, 32 high in a 38-high row, aligned left.
class BrandingRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 38;
    static constexpr int kImageHeight = 32;

    // `dataFolder` is the data/ folder beside the program.
    explicit BrandingRow(const QString& dataFolder, QWidget* parent = nullptr);

    bool hasImage() const { return renderer_.isValid(); }
    static QString lockupAsset(const QString& dataFolder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer renderer_;
};

}  // namespace orvelle
