#pragma once

#include <QComboBox>

namespace orvelle {

// A drop-down for names that come from outside (device names): the chosen item's text is cut
// with an ellipsis to the room the box has, where a plain box would cut it off mid-letter. The
// items keep their whole text; the list shows them as its view elides them. UI thread.
class ElidedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvelle
