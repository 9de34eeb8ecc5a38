#pragma once

#include <cstdint>
#include <optional>

#include <QAbstractButton>
#include <QFrame>
#include <QTimer>

#include "editors/model/text_clip_editor_sections.h"
#include "text/model/text_style_presets.h"

namespace orvelle {

class SwitchButton;

// The eleven palette swatches of one colour control, drawn opaque; the one whose RGB equals the
// edited colour's is ringed. `swatchPicked` carries the palette colour (the owner decides whether
// the edited colour's alpha is kept). The swatches run on in a second row when the width given
// does not hold them all, so each stays in reach in a narrow panel.
class ColorSwatchRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwatchSize = 20;
    static constexpr int kSwatchGap = 4;

    explicit ColorSwatchRow(QWidget* parent = nullptr);
    void setSelectedColor(int64_t argb);
    // -1 when the colour is not in the palette.
    int selectedIndex() const { return selected_; }
    QRect swatchRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void swatchPicked(int64_t paletteArgb);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static int columnsFor(int width);

    int selected_ = -1;
};

// The tap area of a style section card: arrow, title and a summary of at most two lines. Announced
// as a button named "<title> style settings, <summary>", checked while the section is open.
class StyleSectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    StyleSectionHeader(const QString& title, QWidget* parent);
    void setSummary(const QString& summary, bool expanded);
    const QString& summary() const { return summary_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString title_;
    QString summary_;
};

// One collapsible section of the style tab, named "text-style-section-<name>"; Background and
// Outline carry an enable switch "text-style-<name>-enabled" at the header's end.
class StyleSectionCard : public QFrame {
    Q_OBJECT
public:
    StyleSectionCard(StyleSection section, QWidget* parent);

    StyleSection section() const { return section_; }
    StyleSectionHeader* header() const { return header_; }
    SwitchButton* enableSwitch() const { return switch_; }
    // Holds the section's controls; shown only while the section is open.
    QWidget* body() const { return body_; }
    void showState(const QString& summary, bool expanded, bool switchOn);

private:
    StyleSection section_;
    StyleSectionHeader* header_;
    SwitchButton* switch_ = nullptr;
    QWidget* body_;
};

// A 72 × 46 px preset tile: "Aa" in the preset's style, ringed while the text uses that preset
// unchanged; its label shows as a tooltip 300 ms after the pointer arrives.
class PresetTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTooltipDelayMs = 300;

    PresetTile(const TextStylePreset& preset, QWidget* parent);
    const TextStylePreset& preset() const { return preset_; }
    QSize sizeHint() const override { return {72, 46}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void nextCheckState() override {}

private:
    const TextStylePreset& preset_;
    QTimer tooltipTimer_;
};

}  // namespace orvelle
