#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace orvelle {

// `text` broken anywhere to fit `width`, at most `maxLines` lines (0: no limit), the last one cut
// with an ellipsis when the text goes on. Names without spaces (ids, file names) are broken too,
// which word wrapping alone never does.
QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines);

// A label for text that comes from outside (file names, paths, track names): always plain text,
// so markup in a name shows as written; broken anywhere to fit the width it is given and cut with
// an ellipsis past `maxLines` lines (0: no limit). It asks for no more width than a few
// characters, so a long name never widens its window. The whole text is the tooltip when cut.
class ElidedTextLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedTextLabel(const QString& text, int maxLines = 0, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString linesFor(int width) const;
    void refresh();

    QString fullText_;
    int maxLines_;
    // The last lines worked out, and for which width, font and text.
    mutable int linesWidth_ = -1;
    mutable QFont linesFont_;
    mutable QString linesText_;
    mutable QString lines_;
};

}  // namespace orvelle
