#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace orvelle {

// An on/off switch drawn as a track with a knob. `switchClicked` carries the state the user asked
// for (the opposite of the shown one).
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    // How strongly a disabled switch is drawn.
    static constexpr double kDisabledOpacity = 0.4;

    explicit SwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

signals:
    void switchClicked(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
};

// A label filling the row with a switch at its end.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& label, const QString& objectName, QWidget* parent = nullptr);
    SwitchButton* switchButton() const { return switch_; }
    QLabel* label() const { return label_; }
    void setOn(bool on);
    void setLabel(const QString& label);

private:
    QLabel* label_;
    SwitchButton* switch_;
};

}  // namespace orvelle
