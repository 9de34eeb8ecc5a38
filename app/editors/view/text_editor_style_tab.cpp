/*
 * Builds the text style page once, then keeps it in step with the overlay. The constructor makes a
 * strip of presets and a stack of section cards, and the build methods fill the card bodies with
 * swatches, sliders and switches. A user action runs a callback that sends a change to the editor,
 * and refresh copies the given overlay data back into the controls. Callbacks for the box, shadow
 * and glow start from the style the editor shows at that moment, so the tab holds no style of its
 * own. The cards must exist before the build methods run, and those must run before refresh.
 */
#include "editors/view/text_editor_style_tab.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QVBoxLayout>

#include "core/clamp.h"
#include "core/number_format.h"
#include "editors/model/text_style_palette.h"
#include "editors/model/text_style_summaries.h"
#include "editors/view/commit_on_release_slider.h"
#include "editors/view/editor_controls.h"
#include "editors/view/flow_layout.h"
#include "editors/view/text_clip_settings_editor.h"
#include "editors/view/text_style_controls.h"

namespace orvelle {
namespace {

// Each string serves as the chip's label, the end of its object name and the shape value that is
// committed. refresh pairs shapeChips_[i] with kBackgroundShapes[i], so the chips have to be
// created in this order, one per entry.
constexpr const char* kBackgroundShapes[] = {"rect", "circle", "ribbon", "underline"};

QString styleTabFixed(double value, int decimals) {
    return QString::fromStdString(formatFixed(value, decimals));
}

// Gives the text passed as the value beside a setting name when a switch is committed.
std::string styleTabOnOff(bool on) {
    return on ? "true" : "false";
}

// The one-row strip of style presets. It has no scroll bars (there is no room for one in the
// row), so a mouse's vertical wheel over it scrolls it sideways; at either end the wheel goes on
// to the panel around it.
class PresetStrip : public QScrollArea {
public:
    explicit PresetStrip(QWidget* parent) : QScrollArea(parent) {}

protected:
    void wheelEvent(QWheelEvent* event) override {
        QScrollBar* bar = horizontalScrollBar();
        const QPoint angle = event->angleDelta();
        // A sideways delta, as from a trackpad or tilting wheel, wins over the vertical one. The
        // vertical delta is used when there is no sideways movement.
        const int delta = angle.x() != 0 ? angle.x() : angle.y();
        // setValue clamps to the bar's range, so the old value is kept to tell whether the strip
        // moved. With the bar at 30, a delta of 120 asks for -30 and lands on 0, which still
        // counts as a move; the next such notch starts at 0, stays there and is passed on.
        const int before = bar->value();
        // One notch of a wheel (120) moves the strip by about one and a half presets.
        bar->setValue(before - delta / 2);
        // Ignoring the event lets Qt offer it to the parent widget, so the panel keeps scrolling.
        // A delta of 1 also ends here, because 1 / 2 is 0 in integer division.
        if (bar->value() == before) {
            event->ignore();
            return;
        }
        event->accept();
    }
};

}  // namespace

TextEditorStyleTab::TextEditorStyleTab(TextClipSettingsEditor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    setObjectName(QStringLiteral("text-style-tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(editorHeading(QStringLiteral("Presets"), this));
    auto* strip = new PresetStrip(this);
    strip->setObjectName(QStringLiteral("text-style-presets"));
    strip->setFrameShape(QFrame::NoFrame);
    // Hiding the bars does not remove them: the horizontal bar still has its range and value,
    // which wheelEvent reads and sets.
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFixedHeight(46);
    auto* tiles = new QWidget(strip);
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const std::vector<TextStylePreset>& presets = textStylePresets();
    for (std::size_t index = 0; index < presets.size(); ++index) {
        auto* tile = new PresetTile(presets[index], tiles);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        // applyPreset looks the preset up again in textStylePresets(), so the tiles must follow
        // that list's order.
        connect(tile, &QAbstractButton::clicked, this, [this, index] { applyPreset(index); });
        row->addWidget(tile);
        tiles_.push_back(tile);
    }
    // QScrollArea needs the widget's layout in place before this call. The area is not set to
    // resize its widget, so the row keeps its own width and can be wider than the strip, which is
    // what gives the bar something to scroll.
    strip->setWidget(tiles);
    column->addWidget(strip);

    for (const StyleSection section : kStyleSections) {
        auto* card = new StyleSectionCard(section, this);
        // Stored under the section's enum value, so the order of kStyleSections decides the order
        // on screen and not where a card is found.
        cards_[static_cast<std::size_t>(section)] = card;
        connect(card->header(), &QAbstractButton::clicked, this, [this, section] { tapHeader(section); });
        // enableSwitch() can be null for a section that has no on/off state of its own, so it is
        // tested before connecting. switchSection has a style change for the background and
        // outline sections.
        if (card->enableSwitch()) {
            connect(card->enableSwitch(), &SwitchButton::switchClicked, this,
                    [this, section](bool on) { switchSection(section, on); });
        }
        column->addWidget(card);
    }
    // The bodies are reached through card(), so these calls have to come after the loop that
    // creates the cards.
    buildFill(card(StyleSection::fill)->body());
    buildBackground(card(StyleSection::background)->body());
    buildOutline(card(StyleSection::outline)->body());
    buildDepth(card(StyleSection::depth)->body());
    buildEmphasis(card(StyleSection::emphasis)->body());
}

// Adds a slider as the next row of body, which must already have a layout. The slider starts at
// min with no text, and refresh later gives it the real value and readout. refresh repeats each
// slider's bounds as literals when it clamps, so a changed range has to be changed in both places.
CommitOnReleaseSlider* TextEditorStyleTab::addSlider(QWidget* body, const QString& label, double min, double max,
                                                     const QString& objectName,
                                                     std::function<void(double)> onCommitted) {
    auto* slider = new CommitOnReleaseSlider(label, min, min, max, QString(), std::move(onCommitted), body);
    slider->setObjectName(objectName);
    body->layout()->addWidget(slider);
    return slider;
}

ColorSwatchRow* TextEditorStyleTab::addSwatches(QWidget* body, const QString& objectName,
                                                std::function<void(int64_t)> onPicked) {
    auto* row = new ColorSwatchRow(body);
    row->setObjectName(objectName);
    connect(row, &ColorSwatchRow::swatchPicked, this, std::move(onPicked));
    body->layout()->addWidget(row);
    return row;
}

SwitchRow* TextEditorStyleTab::addSwitch(QWidget* body, const QString& label, const QString& objectName,
                                         std::function<void(bool)> onClicked) {
    auto* row = new SwitchRow(label, objectName, body);
    connect(row->switchButton(), &SwitchButton::switchClicked, this, std::move(onClicked));
    body->layout()->addWidget(row);
    return row;
}

// A group of rows shown or hidden together inside a section body.
static QWidget* styleTabGroup(QWidget* body) {
    auto* group = new QWidget(body);
    // The group is passed as the body to addSwatches and addSlider, which append to
    // body->layout(), so it needs its layout from the start.
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    body->layout()->addWidget(group);
    return group;
}

void TextEditorStyleTab::buildFill(QWidget* body) {
    fillSwatches_ = addSwatches(body, QStringLiteral("text-style-fill-color"), [this](int64_t color) {
        editor_.commitStyleEdit({.fillColor = swatchColorFor(color, 0, false)}, "fill_color");
    });
    gradientSwitch_ = addSwitch(body, QStringLiteral("Gradient"), QStringLiteral("text-style-fill-gradient"),
                                [this](bool on) {
                                    // The gradient is on when the style has a second color, so
                                    // there is no separate flag. Off commits an empty optional and
                                    // the color is dropped; switching on again starts from
                                    // kDefaultGradientColor, not from the color picked earlier.
                                    editor_.commitStyleEdit(
                                        {.fillGradientColor = on ? std::optional<int64_t>(kDefaultGradientColor)
                                                                 : std::optional<int64_t>()},
                                        "fill_gradient", styleTabOnOff(on));
                                });
    gradientGroup_ = styleTabGroup(body);
    gradientSwatches_ = addSwatches(gradientGroup_, QStringLiteral("text-style-gradient-color"), [this](int64_t color) {
        editor_.commitStyleEdit({.fillGradientColor = std::optional<int64_t>(swatchColorFor(color, 0, false))});
    });
    gradientAngle_ = addSlider(gradientGroup_, QStringLiteral("Gradient angle"), 0.0, 360.0,
                               QStringLiteral("text-style-gradient-angle"), [this](double angle) {
                                   editor_.commitStyleEdit({.gradientAngleDeg = std::optional<double>(angle)},
                                                           "gradient_angle");
                               });
}

// Builds the rows for the box behind the text. Their callbacks go through commitBackground, which
// does nothing while the style has no background. The card's own switch creates and removes the
// background in switchSection.
void TextEditorStyleTab::buildBackground(QWidget* body) {
    body->layout()->addWidget(
        editorNote(QStringLiteral("Local style setting \u2014 changing this never regenerates AI or uses credits."), body));
    backgroundSwatches_ = addSwatches(body, QStringLiteral("text-style-background-color"), [this](int64_t color) {
        const auto& background = editor_.shownTextData()->style()->background();
        if (background) {
            // The box color carries its opacity in the top byte, so the present color is handed to
            // swatchColorFor along with the picked one. The fill color passes 0 and false there
            // instead.
            commitBackground({.color = swatchColorFor(color, background->color(), true)}, std::nullopt);
        }
    });
    padding_ = addSlider(body, QStringLiteral("Box padding"), 0.0, 2.0, QStringLiteral("text-style-background-padding"),
                         [this](double value) { commitBackground({.paddingEm = value}, "background_padding"); });
    // Opacity has no field of its own: it is the top byte of the background color. The slider
    // therefore commits a new color made by withOpacity, and refresh derives the slider position
    // from that byte.
    opacity_ = addSlider(body, QStringLiteral("Box opacity"), 0.1, 1.0, QStringLiteral("text-style-background-opacity"),
                         [this](double value) {
                             const auto& background = editor_.shownTextData()->style()->background();
                             if (background) {
                                 commitBackground({.color = withOpacity(background->color(), value)}, std::nullopt);
                             }
                         });
    cornerRadius_ = addSlider(body, QStringLiteral("Corner radius"), 0.0, 1.0,
                              QStringLiteral("text-style-background-corner-radius"),
                              [this](double value) { commitBackground({.cornerRadiusEm = value}, std::nullopt); });
    fillCanvas_ = addSwitch(body, QStringLiteral("Fill whole box (banner)"),
                            QStringLiteral("text-style-background-fill-canvas"), [this](bool on) {
                                commitBackground({.fillCanvas = on}, "background_fill_canvas", styleTabOnOff(on));
                            });
    body->layout()->addWidget(editorHeading(QStringLiteral("Box shape"), body));
    auto* shapeRow = new QWidget(body);
    auto* shapes = new FlowLayout(shapeRow);
    for (const char* shape : kBackgroundShapes) {
        auto* chip = new ChoiceChip(QString::fromLatin1(shape), shapeRow);
        chip->setObjectName(QStringLiteral("text-style-background-shape-") + QString::fromLatin1(shape));
        // Capturing the bare pointer is sound because it points to a string literal, which lives
        // as long as the program.
        connect(chip, &QAbstractButton::clicked, this,
                [this, shape] { commitBackground({.shape = std::string(shape)}, "background_shape", shape); });
        shapes->addWidget(chip);
        shapeChips_.push_back(chip);
    }
    body->layout()->addWidget(shapeRow);
}

// An outline has no on/off field: a stroke width of 0 means none. The slider starts at 0.005, so
// dragging it to the low end leaves a thin outline, and removing it is left to the card's switch.
void TextEditorStyleTab::buildOutline(QWidget* body) {
    strokeSwatches_ = addSwatches(body, QStringLiteral("text-style-outline-color"), [this](int64_t color) {
        editor_.commitStyleEdit({.strokeColor = swatchColorFor(color, 0, false)});
    });
    strokeWidth_ = addSlider(body, QStringLiteral("Width"), 0.005, 0.12, QStringLiteral("text-style-outline-width"),
                             [this](double value) { editor_.commitStyleEdit({.strokeWidthEm = value}, "stroke_width"); });
}

// Shadow and glow are independent optionals that share one card, so each has its own switch and
// its own group of rows. Switching one on commits a default-constructed style, and switching it
// off discards its settings.
void TextEditorStyleTab::buildDepth(QWidget* body) {
    shadowSwitch_ = addSwitch(body, QStringLiteral("Shadow"), QStringLiteral("text-style-shadow"), [this](bool on) {
        editor_.commitStyleEdit(
            {.shadow = on ? std::optional<TextShadowStyle>(TextShadowStyle()) : std::optional<TextShadowStyle>()},
            "shadow", styleTabOnOff(on));
    });
    shadowGroup_ = styleTabGroup(body);
    shadowSwatches_ = addSwatches(shadowGroup_, QStringLiteral("text-style-shadow-color"), [this](int64_t color) {
        const auto& shadow = editor_.shownTextData()->style()->shadow();
        if (shadow) {
            // As with the box, the current shadow color goes to swatchColorFor together with the
            // picked one.
            commitShadow({.color = swatchColorFor(color, shadow->color(), true)}, std::nullopt);
        }
    });
    shadowBlur_ = addSlider(shadowGroup_, QStringLiteral("Shadow blur"), 0.0, 0.5, QStringLiteral("text-style-shadow-blur"),
                            [this](double value) { commitShadow({.blurEm = value}, "shadow_blur"); });
    shadowX_ = addSlider(shadowGroup_, QStringLiteral("Shadow X"), -0.5, 0.5, QStringLiteral("text-style-shadow-x"),
                         [this](double value) { commitShadow({.offsetXEm = value}, std::nullopt); });
    shadowY_ = addSlider(shadowGroup_, QStringLiteral("Shadow Y"), -0.5, 0.5, QStringLiteral("text-style-shadow-y"),
                         [this](double value) { commitShadow({.offsetYEm = value}, std::nullopt); });
    body->layout()->addWidget(editorDivider(body));
    glowSwitch_ = addSwitch(body, QStringLiteral("Glow"), QStringLiteral("text-style-glow"), [this](bool on) {
        editor_.commitStyleEdit(
            {.glow = on ? std::optional<TextGlowStyle>(TextGlowStyle()) : std::optional<TextGlowStyle>()}, "glow",
            styleTabOnOff(on));
    });
    glowGroup_ = styleTabGroup(body);
    glowSwatches_ = addSwatches(glowGroup_, QStringLiteral("text-style-glow-color"), [this](int64_t color) {
        const auto& glow = editor_.shownTextData()->style()->glow();
        if (glow) {
            // The change holds a whole glow, so it is made from the current one with the color
            // replaced; that keeps the radius. The radius slider does the same the other way
            // round.
            editor_.commitStyleEdit({.glow = glow->copyWith({.color = swatchColorFor(color, 0, false)})});
        }
    });
    glowRadius_ = addSlider(glowGroup_, QStringLiteral("Glow radius"), 0.05, 1.0, QStringLiteral("text-style-glow-radius"),
                            [this](double value) {
                                const auto& glow = editor_.shownTextData()->style()->glow();
                                if (glow) {
                                    editor_.commitStyleEdit({.glow = glow->copyWith({.radiusEm = value})},
                                                            "glow_radius");
                                }
                            });
}

// Accent and highlight each get a switch and a swatch row placed directly in the body. They are
// not grouped, because refresh shows the switch and its swatches under different conditions.
void TextEditorStyleTab::buildEmphasis(QWidget* body) {
    body->layout()->addWidget(
        editorNote(QStringLiteral("Colors used by this overlay\u2019s animated accents and highlights."), body));
    accentSwitch_ = addSwitch(body, QStringLiteral("Accent color"), QStringLiteral("text-style-accent"), [this](bool on) {
        editor_.commitStyleEdit(
            {.accentColor = on ? std::optional<int64_t>(kDefaultAccentColor) : std::optional<int64_t>()},
            "accent_color", styleTabOnOff(on));
    });
    accentSwatches_ = addSwatches(body, QStringLiteral("text-style-accent-color"), [this](int64_t color) {
        editor_.commitStyleEdit({.accentColor = std::optional<int64_t>(swatchColorFor(color, 0, false))});
    });
    highlightSwitch_ = addSwitch(body, QStringLiteral("Highlight color"), QStringLiteral("text-style-highlight"),
                                 [this](bool on) {
                                     editor_.commitStyleEdit(
                                         {.highlightColor = on ? std::optional<int64_t>(kDefaultHighlightColor)
                                                               : std::optional<int64_t>()},
                                         "highlight_color", styleTabOnOff(on));
                                 });
    highlightSwatches_ = addSwatches(body, QStringLiteral("text-style-highlight-color"), [this](int64_t color) {
        editor_.commitStyleEdit({.highlightColor = std::optional<int64_t>(swatchColorFor(color, 0, false))});
    });
}

// Commits a change to part of the background by copying the current one and replacing the given
// fields, so a new padding keeps the color and shape. Without a background it does nothing, which
// means a slider or chip cannot bring back a box that was switched off.
void TextEditorStyleTab::commitBackground(const TextBackgroundStyle::Changes& changes,
                                          const std::optional<std::string>& setting,
                                          const std::optional<std::string>& value) {
    const auto& background = editor_.shownTextData()->style()->background();
    if (background) {
        editor_.commitStyleEdit({.background = background->copyWith(changes)}, setting, value);
    }
}

// Follows the same rule as commitBackground: one field is replaced in a copy of the current
// shadow, and nothing is committed when there is no shadow.
void TextEditorStyleTab::commitShadow(const TextShadowStyle::Changes& changes,
                                      const std::optional<std::string>& setting) {
    const auto& shadow = editor_.shownTextData()->style()->shadow();
    if (shadow) {
        editor_.commitStyleEdit({.shadow = shadow->copyWith(changes)}, setting);
    }
}

// Turns a section on with default values or off by clearing them, then opens or closes its card.
// Earlier settings are not remembered, so off followed by on gives the defaults.
void TextEditorStyleTab::switchSection(StyleSection section, bool on) {
    if (section == StyleSection::background) {
        editor_.commitStyleEdit({.background = on ? std::optional<TextBackgroundStyle>(TextBackgroundStyle())
                                                  : std::optional<TextBackgroundStyle>()},
                                "background", styleTabOnOff(on));
    } else if (section == StyleSection::outline) {
        // The text sent with the edit is a literal and is not derived from kDefaultStrokeWidthEm,
        // so a change to that constant needs the matching change here.
        editor_.commitStyleEdit({.strokeWidthEm = on ? kDefaultStrokeWidthEm : 0.0}, "stroke_width",
                                on ? "0.04" : "0");
    }
    // The editor holds at most one expanded section. Switching on opens this one in place of
    // another, and switching off leaves no section open, even if a different one was open before.
    editor_.setExpandedSection(on ? std::optional<StyleSection>(section) : std::nullopt);
}

void TextEditorStyleTab::tapHeader(StyleSection section) {
    const TextOverlayStyle& style = *editor_.shownTextData()->style();
    const bool switchIsOn = section == StyleSection::background ? style.background().has_value()
                                                                : style.strokeWidthEm() > 0.0;
    // toggleExpanded decides from the section, the one now open and the switch state; this method
    // just carries out the answer.
    const SectionToggle toggle = toggleExpanded(section, editor_.expandedSection(), switchIsOn);
    // switchSection commits the defaults and also sets the expanded section, so the method returns
    // without setting it a second time.
    if (toggle.switchOn) {
        switchSection(section, true);
        return;
    }
    editor_.setExpandedSection(toggle.expanded);
}

void TextEditorStyleTab::applyPreset(std::size_t index) {
    const TextStylePreset& preset = textStylePresets()[index];
    // There may be no current text data, in which case a click on a preset does nothing.
    const TextOverlayData::Ptr current = editor_.currentTextData();
    if (!current) {
        return;
    }
    // The preset replaces the whole style, including edits made by hand. Its animations are taken
    // when it has some; otherwise the overlay keeps its own. The id is stored so that refresh can
    // mark the matching tile.
    editor_.commitTextEdit(current->copyWith({.style = preset.style,
                                              .animations = preset.animations ? preset.animations
                                                                              : current->animations(),
                                              .presetId = std::optional<std::string>(preset.id)}),
                           std::string("preset"), preset.id);
}

// Looks the slider up by object name at any depth, including inside the shadow and glow groups. It
// returns null when no slider has that name, so the names set in the build methods must stay
// unique and unchanged for callers.
CommitOnReleaseSlider* TextEditorStyleTab::slider(const QString& objectName) const {
    return findChild<CommitOnReleaseSlider*>(objectName);
}

ColorSwatchRow* TextEditorStyleTab::swatches(const QString& objectName) const {
    return findChild<ColorSwatchRow*>(objectName);
}

// Copies the overlay data into the controls. Values shown by sliders are clamped to the slider's
// range, but the style itself is not changed. Controls for an absent part are hidden and keep
// their old values until that part returns.
void TextEditorStyleTab::refresh(const TextOverlayData& data) {
    const TextOverlayStyle& style = *data.style();
    for (PresetTile* tile : tiles_) {
        // The id alone is not enough, because the style can be edited after a preset is applied.
        // The tile is checked while the style also equals the preset's; animations are not
        // compared.
        tile->setChecked(data.presetId() == tile->preset().id && style == *tile->preset().style);
    }
    const std::optional<StyleSection> open = editor_.expandedSection();
    // Sends a card its summary, whether it is the open one, and its switch state. Sections without
    // a header switch pass false for the last.
    const auto showCard = [&](StyleSection section, const QString& summary, bool switchOn) {
        card(section)->showState(summary, open == section, switchOn);
    };

    showCard(StyleSection::fill, fillSummary(style), false);
    fillSwatches_->setSelectedColor(style.fillColor());
    gradientSwitch_->setOn(style.fillGradientColor().has_value());
    gradientGroup_->setVisible(style.fillGradientColor().has_value());
    if (style.fillGradientColor()) {
        gradientSwatches_->setSelectedColor(*style.fillGradientColor());
        // A gradient without an angle is shown at 90 degrees. A stored 400 would be shown as 360,
        // in both the slider and its text.
        const double angle = clampDouble(style.gradientAngleDeg().value_or(90.0), 0.0, 360.0);
        gradientAngle_->setValue(angle, styleTabFixed(angle, 0) + QStringLiteral("\u00B0"));
    }

    const auto& background = style.background();
    showCard(StyleSection::background, backgroundSummary(style), background.has_value());
    if (background) {
        backgroundSwatches_->setSelectedColor(background->color());
        const double padding = clampDouble(background->paddingEm(), 0.0, 2.0);
        padding_->setValue(padding, styleTabFixed(padding, 2));
        // Takes the top byte as a fraction of 255: a color of 0x80000000 has 128 there, which puts
        // the slider at about 0.50.
        opacity_->setValue(static_cast<double>((background->color() >> 24) & 0xFF) / 255.0,
                           QString::number(opacityPercent(background->color())) + QLatin1Char('%'));
        const double corner = clampDouble(background->cornerRadiusEm(), 0.0, 1.0);
        // Corner radius and whole-box fill apply to some shapes and not others, so their rows come
        // and go with the shape. Their values are still set while hidden and are right when the
        // row reappears.
        cornerRadius_->setVisible(shapeHasCornerRadius(background->shape()));
        // The readout is in hundredths of the stored value: 0.25 is shown as 25.
        cornerRadius_->setValue(corner, styleTabFixed(corner * 100.0, 0));
        fillCanvas_->setVisible(shapeCanFillCanvas(background->shape()));
        fillCanvas_->setOn(background->fillCanvas());
        // An empty shape name counts as the rectangle, so that chip is checked instead of none.
        const std::string shape = background->shape().empty() ? "rect" : background->shape();
        for (std::size_t index = 0; index < shapeChips_.size(); ++index) {
            shapeChips_[index]->setChecked(shape == kBackgroundShapes[index]);
        }
    } else {
        // Comes after showCard, so that a section still marked as open does not show controls for
        // a background that is gone. The outline section below does the same.
        card(StyleSection::background)->body()->hide();
    }

    const bool outlined = style.strokeWidthEm() > 0.0;
    showCard(StyleSection::outline, outlineSummary(style), outlined);
    if (outlined) {
        strokeSwatches_->setSelectedColor(style.strokeColor());
        const double width = clampDouble(style.strokeWidthEm(), 0.005, 0.12);
        // Shown in hundredths like the corner radius, so a width of 0.04 reads as 4.
        strokeWidth_->setValue(width, styleTabFixed(width * 100.0, 0));
    } else {
        card(StyleSection::outline)->body()->hide();
    }

    // The card as a whole has no on/off state, hence the false; the shadow and glow switches
    // inside it are set separately below.
    showCard(StyleSection::depth, depthSummary(style), false);
    shadowSwitch_->setOn(style.shadow().has_value());
    shadowGroup_->setVisible(style.shadow().has_value());
    if (style.shadow()) {
        const TextShadowStyle& shadow = *style.shadow();
        shadowSwatches_->setSelectedColor(shadow.color());
        const double blur = clampDouble(shadow.blurEm(), 0.0, 0.5);
        // Offsets are signed and the range is symmetric, so a stored 0.7 is shown as 0.50 and -0.7
        // as -0.50.
        const double x = clampDouble(shadow.offsetXEm(), -0.5, 0.5);
        const double y = clampDouble(shadow.offsetYEm(), -0.5, 0.5);
        shadowBlur_->setValue(blur, styleTabFixed(blur, 2));
        shadowX_->setValue(x, styleTabFixed(x, 2));
        shadowY_->setValue(y, styleTabFixed(y, 2));
    }
    glowSwitch_->setOn(style.glow().has_value());
    glowGroup_->setVisible(style.glow().has_value());
    if (style.glow()) {
        glowSwatches_->setSelectedColor(style.glow()->color());
        const double radius = clampDouble(style.glow()->radiusEm(), 0.05, 1.0);
        glowRadius_->setValue(radius, styleTabFixed(radius, 2));
    }

    // These checks take the whole overlay data, not just the style, because the colors matter only
    // if something in the overlay uses them.
    const bool accentUsed = usesAccentColor(data);
    const bool highlightUsed = usesHighlightColor(data);
    // The card disappears when neither color is used. Colors already set stay in the style and
    // show again once they are used.
    card(StyleSection::emphasis)->setVisible(accentUsed || highlightUsed);
    showCard(StyleSection::emphasis, emphasisSummary(style), false);
    accentSwitch_->setVisible(accentUsed);
    accentSwitch_->setOn(style.accentColor().has_value());
    // The swatches need both conditions: a color can be set but unused, or used but not set, and
    // in the second case just the switch is shown.
    accentSwatches_->setVisible(accentUsed && style.accentColor().has_value());
    if (style.accentColor()) {
        accentSwatches_->setSelectedColor(*style.accentColor());
    }
    highlightSwitch_->setVisible(highlightUsed);
    highlightSwitch_->setOn(style.highlightColor().has_value());
    highlightSwatches_->setVisible(highlightUsed && style.highlightColor().has_value());
    if (style.highlightColor()) {
        highlightSwatches_->setSelectedColor(*style.highlightColor());
    }
}

}  // namespace orvelle
