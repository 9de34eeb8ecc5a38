#pragma once

#include <QString>
#include <QWidget>

namespace orvelle {

class ElidedTextLabel;

// One row of a details block: the label in a fixed-width column, then the value, which takes the
// rest of the width and wraps. Both are plain text.
class DetailLine : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLabelWidthPx = 96;

    DetailLine(const QString& label, const QString& value, QWidget* parent = nullptr);

    QString label() const;
    QString value() const;

private:
    ElidedTextLabel* label_;
    ElidedTextLabel* value_;
};

}  // namespace orvelle
