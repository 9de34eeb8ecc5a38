/*
 * Builds the motion controls: tiles for in, out and loop animations, direction and speed chips, a
 * duration field and a panel for text that appears unit by unit. Data comes down through refresh,
 * from the tab to the page of the selected slot and on to its sequence panel. A click goes up: its
 * callback copies the clip's data with one field changed and commits it through the editor, and
 * the refresh after the project's change marks the chosen control. Labels, widgets and enum values
 * are matched by position, so their orders must agree.
 */
#include "editors/view/text_editor_motion_tab.h"

#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/number_format.h"
#include "editors/model/text_motion_rules.h"
#include "editors/view/commit_on_release_slider.h"
#include "editors/view/editor_controls.h"
#include "editors/view/flow_layout.h"
#include "editors/view/seconds_duration_field.h"
#include "editors/view/text_anim_preview_tile.h"
#include "editors/view/text_clip_settings_editor.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {
namespace {

// The position of a label is cast to TextAnimKind and also picks the entry of kTextAnimKindNames,
// so a new kind needs the same place in all three.
constexpr const char* kAnimKindLabels[] = {"None", "Fade",       "Slide",        "Wipe",   "Zoom", "Pop",  "Blur",
                                           "Typewriter", "Rise by line", "Expand", "Spin", "Shake", "Glitch"};
// This list and the two below work the same way: a position becomes a TextLoopKind, a
// TextLoopSpeed or a TextAiOrder, and selects the name used in object names and usage events.
constexpr const char* kLoopKindLabels[] = {"None", "Breathe", "Float", "Pulse", "Wave", "Flicker", "Swing"};
constexpr const char* kLoopSpeedLabels[] = {"Slow", "Normal", "Fast"};
constexpr const char* kSequenceOrderLabels[] = {"Forward", "Reverse", "Center out", "Edges in", "Shuffle"};
// west, east, north, south arrows
constexpr char16_t kDirectionGlyphs[] = {theme::glyph::arrowBack, theme::glyph::arrowForward, theme::glyph::arrowUpward,
                                         theme::glyph::arrowDownward};
constexpr int kMotionTileColumns = 3;

const char* motionSlotName(AnimSlot slot) {
    switch (slot) {
    case AnimSlot::animIn:
        return "animIn";
    case AnimSlot::animOut:
        return "animOut";
    case AnimSlot::loop:
        return "loop";
    }
    return "";
}

// Built on first use and then shared by the samples, which copy it into the slots they leave
// still.
const TextAnimSpec& motionNoAnimation() {
    static const TextAnimSpec none = TextAnimSpec().copyWith({.kind = TextAnimKind::none, .durationMs = 500});
    return none;
}

// The sample a tile plays: "Text" in the clip's style with only the tile's animation.
TextOverlayData::Ptr motionSample(const TextOverlayStyle::Ptr& style, const TextOverlayAnimations::Changes& animations) {
    // Slots the caller left unset are filled in explicitly, so a tile for one slot does not also
    // play whatever a default TextOverlayAnimations holds for the others.
    TextOverlayAnimations::Changes all = animations;
    all.inAnim = all.inAnim.value_or(motionNoAnimation());
    all.outAnim = all.outAnim.value_or(motionNoAnimation());
    all.loopAnim = all.loopAnim.value_or(TextLoopSpec());
    return TextOverlayData().copyWith(
        {.content = "Text", .style = style, .animations = TextOverlayAnimations().copyWith(all)});
}

QWidget* motionTileGrid(QWidget* parent, const std::vector<TextAnimPreviewTile*>& tiles) {
    auto* grid = new QWidget(parent);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        // The tiles were created under another parent; from here the grid owns them and deletes
        // them with itself. Filling goes row by row: index 7 lands in row 7 / 3 = 2, column 7 % 3
        // = 1.
        tiles[index]->setParent(grid);
        layout->addWidget(tiles[index], static_cast<int>(index) / kMotionTileColumns,
                          static_cast<int>(index) % kMotionTileColumns);
    }
    return grid;
}

QVBoxLayout* motionColumn(QWidget* widget) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

}  // namespace

// One panel serves one slot, and slot_ decides in each callback whether the in or the out phase is
// read and written. The callbacks fetch the shown data when they run instead of capturing it, so
// they work on the state of the latest refresh.
TextSequencePanel::TextSequencePanel(TextClipSettingsEditor& editor, AnimSlot slot, QWidget* parent)
    : QWidget(parent), editor_(editor), slot_(slot) {
    const QString prefix = QStringLiteral("text-") + (slot == AnimSlot::animIn ? "in" : "out") + "-sequence-";
    setObjectName(prefix + QStringLiteral("panel"));
    auto* column = motionColumn(this);
    fixedRate_ = new SwitchRow(QString(), prefix + QStringLiteral("fixed-rate"), this);
    connect(fixedRate_->switchButton(), &SwitchButton::switchClicked, this, [this](bool on) {
        // The panel is visible only while the shown data has an aiAnim, and this callback relies
        // on that.
        const TextOverlayData::Ptr shown = editor_.shownTextData();
        const TextAiPhase& phase = slot_ == AnimSlot::animIn ? shown->aiAnim()->in() : shown->aiAnim()->out();
        // On hands over the default timing for the phase's unit and preset, off hands over an
        // empty one. The switch itself is later set by refresh from whether the stored phase has a
        // timing.
        const std::optional<TextAiPhaseTiming> timing =
            on ? std::optional(defaultPhaseTiming(phase.unit(), phase.preset())) : std::nullopt;
        commitPhase(phase.copyWith({.timing = timing}), "sequence_fixed_rate", on ? "true" : "false");
    });
    column->addWidget(fixedRate_);
    // The limits given here are only starting values; refresh replaces them with the range that
    // fits the unit.
    rate_ = new CommitOnReleaseSlider(QString(), 1.0, 0.25, 8.0, QString(), [this](double rate) {
        const TextOverlayData::Ptr shown = editor_.shownTextData();
        const TextAiPhase& phase = slot_ == AnimSlot::animIn ? shown->aiAnim()->in() : shown->aiAnim()->out();
        // The rate is stored as an interval inside the timing, so without a timing there is
        // nothing to change. The slider is hidden in that state as well.
        if (phase.timing()) {
            commitPhase(phase.copyWith({.timing = phase.timing()->copyWith({.intervalMs = sequenceIntervalFromRate(rate)})}),
                        "sequence_rate", std::nullopt);
        }
    }, this);
    rate_->setObjectName(prefix + QStringLiteral("rate"));
    column->addWidget(rate_);
    transition_ = new CommitOnReleaseSlider(QStringLiteral("Pop / reveal speed"), 25.0, 25.0, 1500.0, QString(),
                                            [this](double ms) {
        const TextOverlayData::Ptr shown = editor_.shownTextData();
        const TextAiPhase& phase = slot_ == AnimSlot::animIn ? shown->aiAnim()->in() : shown->aiAnim()->out();
        if (phase.timing()) {
            // The slider works in fractions, the timing in whole milliseconds: 312.6 is stored as
            // 313.
            commitPhase(phase.copyWith({.timing = phase.timing()->copyWith(
                                            {.transitionMs = static_cast<int>(std::lround(ms))})}),
                        "sequence_transition", std::nullopt);
        }
    }, this);
    transition_->setObjectName(prefix + QStringLiteral("transition"));
    column->addWidget(transition_);
    summary_ = editorNote(QString(), this);
    summary_->setObjectName(prefix + QStringLiteral("summary"));
    column->addWidget(summary_);
    // The heading and the chips share one parent, so refresh can hide them together when there is
    // nothing to order.
    orderGroup_ = new QWidget(this);
    auto* orderColumn = motionColumn(orderGroup_);
    orderColumn->addWidget(editorHeading(QStringLiteral("Order"), orderGroup_));
    auto* chipRow = new QWidget(orderGroup_);
    auto* chips = new FlowLayout(chipRow);
    for (std::size_t index = 0; index < std::size(kSequenceOrderLabels); ++index) {
        auto* chip = new ChoiceChip(QString::fromLatin1(kSequenceOrderLabels[index]), chipRow);
        const std::string name(kTextAiOrderNames[index]);
        chip->setObjectName(prefix + QStringLiteral("order-") + QString::fromStdString(name));
        // The index and name are captured by value because both are gone after this round of the
        // loop, long before a click.
        connect(chip, &QAbstractButton::clicked, this, [this, index, name] {
            const TextOverlayData::Ptr shown = editor_.shownTextData();
            const TextAiPhase& phase = slot_ == AnimSlot::animIn ? shown->aiAnim()->in() : shown->aiAnim()->out();
            commitPhase(phase.copyWith({.order = static_cast<TextAiOrder>(index)}), "sequence_order", name);
        });
        chips->addWidget(chip);
        orderChips_.push_back(chip);
    }
    orderColumn->addWidget(chipRow);
    column->addWidget(orderGroup_);
}

void TextSequencePanel::commitPhase(const TextAiPhase& phase, const char* setting,
                                    const std::optional<std::string>& value) {
    // Starts from the project's current data, not the shown copy, so that the other slot's phase
    // and the rest of the text are kept as stored. If the clip or its aiAnim has gone meanwhile,
    // the edit is dropped.
    const TextOverlayData::Ptr current = editor_.currentTextData();
    if (!current || !current->aiAnim()) {
        return;
    }
    const TextAiAnim::Ptr anim = slot_ == AnimSlot::animIn ? current->aiAnim()->copyWith({.in = phase})
                                                           : current->aiAnim()->copyWith({.out = phase});
    editor_.commitTextEdit(current->copyWith({.aiAnim = anim}), std::string(setting), value);
}

void TextSequencePanel::refresh(const TextOverlayData& data, const TextAiPhase& phase) {
    const QString word = sequenceUnitWord(phase.unit());
    fixedRate_->setLabel(QStringLiteral("Fixed ") + word + QStringLiteral(" rate"));
    fixedRate_->setOn(phase.timing().has_value());
    // With the fixed rate off, the default timing stands in, so that the summary below can be
    // computed in both cases; it is hidden then.
    const TextAiPhaseTiming timing = phase.timing().value_or(defaultPhaseTiming(phase.unit(), phase.preset()));
    rate_->setVisible(phase.timing().has_value());
    transition_->setVisible(phase.timing().has_value());
    summary_->setVisible(phase.timing().has_value());
    if (phase.timing()) {
        const auto [low, high] = sequenceRateRange(phase.unit());
        QString label = word;
        // Turns the unit word into the start of a label and needs a word that is not empty.
        label[0] = label[0].toUpper();
        rate_->setLabel(label + QStringLiteral(" rate"));
        // The range depends on the unit and is set before the value, so that the value is not
        // placed against the limits of an earlier unit.
        rate_->setRange(low, high);
        const double rate = sequenceRateFromInterval(timing.intervalMs(), phase.unit());
        rate_->setValue(rate, QString::fromStdString(formatFixed(rate, 1)) + QStringLiteral("/sec"));
        // The allowed transition follows from the interval, so each change of the rate can move
        // the limits of this slider too.
        const auto [shortest, longest] = sequenceTransitionRange(timing.intervalMs());
        transition_->setRange(shortest, longest);
        transition_->setValue(timing.transitionMs(), QString::number(timing.transitionMs()) + QStringLiteral(" ms"));
    }
    const int count = sequenceUnitCount(QString::fromStdString(data.content()), phase.unit());
    summary_->setText(sequenceSummary(count, phase.unit(), timing));
    // One unit or none has no order to choose, so the chips appear from two units on.
    orderGroup_->setVisible(count > 1);
    for (std::size_t index = 0; index < orderChips_.size(); ++index) {
        orderChips_[index]->setChecked(phase.order() == static_cast<TextAiOrder>(index));
    }
}

// One class serves both ends of a clip: slot_ selects the spec and phase to read and write, and
// slotKey keeps the object names of the two pages apart.
TextMotionSlotPage::TextMotionSlotPage(TextClipSettingsEditor& editor, AnimSlot slot, QWidget* parent)
    : QWidget(parent), editor_(editor), slot_(slot) {
    const bool in = slot == AnimSlot::animIn;
    const QString slotKey = in ? QStringLiteral("in") : QStringLiteral("out");
    setObjectName(QStringLiteral("text-motion-") + slotKey);
    auto* column = motionColumn(this);
    // The hover sweep covers the whole 1800 ms sample clip. The samples animate for 900 ms, so the
    // rest time of 400 lies inside an opening animation and 1300 inside a closing one, and an idle
    // tile shows its effect partway.
    const TextAnimPreviewTile::Times times{1800.0, 1800.0, 0.0, in ? 400.0 : 1300.0};
    for (std::size_t index = 0; index < std::size(kAnimKindLabels); ++index) {
        // The tile starts without a sample and paints just its frame and caption until the first
        // refresh supplies one.
        auto* tile = new TextAnimPreviewTile(QString::fromLatin1(kAnimKindLabels[index]), nullptr, times, this);
        const std::string name(kTextAnimKindNames[index]);
        tile->setObjectName(QStringLiteral("text-motion-") + slotKey + QLatin1Char('-') + QString::fromStdString(name));
        connect(tile, &QAbstractButton::clicked, this, [this, index, name] {
            const TextOverlayData::Ptr shown = editor_.shownTextData();
            // Only the kind is replaced, so the clip's duration and direction carry over from one
            // animation to the next.
            applySpec(specOf(*shown).copyWith({.kind = static_cast<TextAnimKind>(index)}),
                      std::string(slot_ == AnimSlot::animIn ? "animation_in" : "animation_out"), name);
        });
        tiles_.push_back(tile);
    }
    column->addWidget(motionTileGrid(this, tiles_));

    directionRow_ = new QWidget(this);
    auto* directions = new QHBoxLayout(directionRow_);
    directions->setContentsMargins(0, 0, 0, 0);
    directions->setSpacing(6);
    for (std::size_t index = 0; index < std::size(kDirectionGlyphs); ++index) {
        auto* chip = new ChoiceChip(theme::iconText(kDirectionGlyphs[index]), directionRow_);
        chip->setFont(theme::materialIconFont(16));
        // The length is passed along with the pointer, so the name does not have to end in a null
        // character.
        chip->setObjectName(QStringLiteral("text-motion-") + slotKey + QStringLiteral("-direction-") +
                            QString::fromLatin1(kTextAnimDirectionNames[index].data(),
                                                static_cast<qsizetype>(kTextAnimDirectionNames[index].size())));
        chip->setAccessibleName(QString::fromLatin1(kTextAnimDirectionNames[index].data(),
                                                    static_cast<qsizetype>(kTextAnimDirectionNames[index].size())));
        connect(chip, &QAbstractButton::clicked, this, [this, index] {
            const TextOverlayData::Ptr shown = editor_.shownTextData();
            // Without a setting name, commitTextEdit stores the direction but logs no usage event.
            applySpec(specOf(*shown).copyWith({.direction = static_cast<TextAnimDirection>(index)}), std::nullopt,
                      std::nullopt);
        });
        directions->addWidget(chip);
        directionChips_.push_back(chip);
    }
    directions->addStretch(1);
    column->addWidget(directionRow_);

    sequence_ = new TextSequencePanel(editor_, slot, this);
    column->addWidget(sequence_);

    const QString fieldKey = QStringLiteral("text-") + slotKey + QStringLiteral("-duration-seconds");
    duration_ = new SecondsDurationField(in ? QStringLiteral("In duration") : QStringLiteral("Out duration"),
                                         fieldKey + QStringLiteral("-input"), 500, 100, 300000, [this](int ms) {
                                             const TextOverlayData::Ptr current = editor_.currentTextData();
                                             // The clip can be gone by the time the field reports
                                             // a value; the value is then dropped.
                                             if (current) {
                                                 editor_.commitTextEdit(
                                                     withSlotDuration(*current, slot_, ms),
                                                     std::string(slot_ == AnimSlot::animIn ? "animation_in_duration"
                                                                                          : "animation_out_duration"));
                                             }
                                         },
                                         this);
    duration_->setObjectName(fieldKey);
    column->addWidget(duration_);
}

TextAnimSpec TextMotionSlotPage::specOf(const TextOverlayData& data) const {
    // Every slot other than animIn reads the out animation, which is enough because pages are made
    // for animIn and animOut only.
    return slot_ == AnimSlot::animIn ? data.animations()->inAnim() : data.animations()->outAnim();
}

void TextMotionSlotPage::applySpec(const TextAnimSpec& animSpec, const std::optional<std::string>& setting,
                                   const std::optional<std::string>& value) {
    const TextOverlayData::Ptr current = editor_.currentTextData();
    if (!current) {
        return;
    }
    // Replaces one slot in the project's current animations, so the other slot and the loop stay
    // as stored.
    const auto animations = current->animations()->copyWith(
        slot_ == AnimSlot::animIn ? TextOverlayAnimations::Changes{.inAnim = animSpec}
                                  : TextOverlayAnimations::Changes{.outAnim = animSpec});
    editor_.commitTextEdit(withClassicAnimations(*current, animations), setting, value);
}

void TextMotionSlotPage::refresh(const TextOverlayData& data) {
    const TextAnimSpec animSpec = specOf(data);
    // Building 13 samples is skipped while style and direction match those last sampled. Choosing
    // another kind alone therefore just moves the selection. Both remembered values are updated
    // together with the samples, or later refreshes would compare against the wrong state.
    if (sampledStyle_ != data.style() || sampledDirection_ != animSpec.direction()) {
        sampledStyle_ = data.style();
        sampledDirection_ = animSpec.direction();
        for (std::size_t index = 0; index < tiles_.size(); ++index) {
            const TextAnimSpec sampleSpec = TextAnimSpec().copyWith(
                {.kind = static_cast<TextAnimKind>(index), .durationMs = 900, .direction = animSpec.direction()});
            tiles_[index]->setSample(motionSample(
                data.style(), slot_ == AnimSlot::animIn ? TextOverlayAnimations::Changes{.inAnim = sampleSpec}
                                                        : TextOverlayAnimations::Changes{.outAnim = sampleSpec}));
        }
    }
    // Runs on each refresh, outside the check above, because the selected kind can change while
    // the samples stay valid.
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        tiles_[index]->setSelected(animSpec.kind() == static_cast<TextAnimKind>(index));
    }
    // Slide and wipe are the two kinds with a direction to choose; for the others the stored
    // direction is kept but its chips are hidden.
    directionRow_->setVisible(animSpec.kind() == TextAnimKind::slide || animSpec.kind() == TextAnimKind::wipe);
    for (std::size_t index = 0; index < directionChips_.size(); ++index) {
        directionChips_[index]->setChecked(animSpec.direction() == static_cast<TextAnimDirection>(index));
    }
    // Stays null when the data has no aiAnim; otherwise it points into data and is valid only
    // during this call.
    const TextAiPhase* phase = nullptr;
    if (data.aiAnim()) {
        phase = slot_ == AnimSlot::animIn ? &data.aiAnim()->in() : &data.aiAnim()->out();
    }
    // The null test comes first, so the unit is read only from an existing phase. Text that moves
    // as one block has no sequence to set up, and its panel is neither shown nor refreshed.
    sequence_->setVisible(phase && phase->unit() != TextAiUnit::block);
    if (phase && phase->unit() != TextAiUnit::block) {
        sequence_->refresh(data, *phase);
    }
    // A fixed rate replaces the duration: a fade without a phase shows the field, while the same
    // fade with a phase that has a timing hides it.
    duration_->setVisible(animSpec.kind() != TextAnimKind::none && (!phase || !phase->timing()));
    // A phase's own duration takes precedence over that of the animation spec.
    duration_->setValueMs(phase ? phase->durationMs() : animSpec.durationMs());
}

// The in and out slots get a page class of their own, while the loop page is built here, as it has
// speeds in place of directions, durations and sequences.
TextEditorMotionTab::TextEditorMotionTab(TextClipSettingsEditor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    setObjectName(QStringLiteral("text-motion-tab"));
    auto* column = motionColumn(this);
    QStringList labels;
    for (const char* label : kAnimSlotLabels) {
        labels << QString::fromLatin1(label);
    }
    slots_ = new SegmentedControl(labels, this);
    slots_->setFixedHeight(48);
    // The segment index is the AnimSlot value, both here and in the click handler below, so
    // kAnimSlotLabels must follow the order of the enum.
    for (int index = 0; index < slots_->count(); ++index) {
        const auto slot = static_cast<AnimSlot>(index);
        slots_->segment(index)->setObjectName(QStringLiteral("text-anim-slot-") + QString::fromLatin1(motionSlotName(slot)));
        slots_->segment(index)->setAccessibleName(labels[index] + QStringLiteral(" animation"));
        slots_->segment(index)->setMinimumHeight(44);
    }
    // The click only tells the editor; its refresh comes back into this tab's refresh, which moves
    // the highlight and swaps the pages.
    connect(slots_, &SegmentedControl::segmentClicked, this,
            [this](int index) { editor_.selectSlot(static_cast<AnimSlot>(index)); });
    column->addWidget(slots_);

    inPage_ = new TextMotionSlotPage(editor_, AnimSlot::animIn, this);
    outPage_ = new TextMotionSlotPage(editor_, AnimSlot::animOut, this);
    column->addWidget(inPage_);
    column->addWidget(outPage_);

    loopPage_ = new QWidget(this);
    loopPage_->setObjectName(QStringLiteral("text-motion-loop"));
    auto* loopColumn = motionColumn(loopPage_);
    // A loop runs through the whole clip, so its tiles play 4000 to 6000 ms of a one-minute
    // sample, far from both ends. Idle tiles rest at 4500, a quarter of the way into that stretch.
    const TextAnimPreviewTile::Times times{60000.0, 2000.0, 4000.0, 4500.0};
    for (std::size_t index = 0; index < std::size(kLoopKindLabels); ++index) {
        auto* tile = new TextAnimPreviewTile(QString::fromLatin1(kLoopKindLabels[index]), nullptr, times, loopPage_);
        const std::string name(kTextLoopKindNames[index]);
        tile->setObjectName(QStringLiteral("text-motion-loop-") + QString::fromStdString(name));
        connect(tile, &QAbstractButton::clicked, this, [this, index, name] {
            const TextOverlayData::Ptr current = editor_.currentTextData();
            if (current) {
                // Copying the current loop spec with a new kind keeps the chosen speed, and the
                // speed chips below keep the kind in the same way.
                const auto loop = current->animations()->loopAnim().copyWith({.kind = static_cast<TextLoopKind>(index)});
                editor_.commitTextEdit(
                    withClassicAnimations(*current, current->animations()->copyWith({.loopAnim = loop})),
                    std::string("animation_loop"), name);
            }
        });
        loopTiles_.push_back(tile);
    }
    loopColumn->addWidget(motionTileGrid(loopPage_, loopTiles_));
    speedRow_ = new QWidget(loopPage_);
    auto* speeds = new QHBoxLayout(speedRow_);
    speeds->setContentsMargins(0, 0, 0, 0);
    speeds->setSpacing(6);
    for (std::size_t index = 0; index < std::size(kLoopSpeedLabels); ++index) {
        auto* chip = new ChoiceChip(QString::fromLatin1(kLoopSpeedLabels[index]), speedRow_);
        const std::string name(kTextLoopSpeedNames[index]);
        chip->setObjectName(QStringLiteral("text-motion-loop-speed-") + QString::fromStdString(name));
        connect(chip, &QAbstractButton::clicked, this, [this, index, name] {
            const TextOverlayData::Ptr current = editor_.currentTextData();
            if (current) {
                const auto loop =
                    current->animations()->loopAnim().copyWith({.speed = static_cast<TextLoopSpeed>(index)});
                editor_.commitTextEdit(
                    withClassicAnimations(*current, current->animations()->copyWith({.loopAnim = loop})),
                    std::string("animation_loop_speed"), name);
            }
        });
        speeds->addWidget(chip);
        speedChips_.push_back(chip);
    }
    speeds->addStretch(1);
    loopColumn->addWidget(speedRow_);
    column->addWidget(loopPage_);
}

TextMotionSlotPage* TextEditorMotionTab::slotPage(AnimSlot slot) const {
    // Falls back to the in page for the loop slot, which has no TextMotionSlotPage; refresh below
    // asks only for the in and out slots.
    return slot == AnimSlot::animOut ? outPage_ : inPage_;
}

void TextEditorMotionTab::refresh(const TextOverlayData& data) {
    const AnimSlot slot = editor_.selectedSlot();
    slots_->setSelectedIndex(static_cast<int>(slot));
    inPage_->setVisible(slot == AnimSlot::animIn);
    outPage_->setVisible(slot == AnimSlot::animOut);
    loopPage_->setVisible(slot == AnimSlot::loop);
    // Only the visible page is updated. The hidden ones may be out of date, which is harmless
    // because selecting a slot runs refresh again.
    if (slot != AnimSlot::loop) {
        slotPage(slot)->refresh(data);
        return;
    }
    const TextLoopSpec& loop = data.animations()->loopAnim();
    // Loop samples depend on the style and the tile's kind alone. This remembered style belongs to
    // the loop tiles; each slot page tracks its own, since the pages are refreshed at different
    // times.
    if (sampledStyle_ != data.style()) {
        sampledStyle_ = data.style();
        for (std::size_t index = 0; index < loopTiles_.size(); ++index) {
            // Each sample sets just the kind, so tiles play at the default speed whatever the clip
            // uses, and a speed change needs no new samples.
            loopTiles_[index]->setSample(motionSample(
                data.style(), {.loopAnim = TextLoopSpec().copyWith({.kind = static_cast<TextLoopKind>(index)})}));
        }
    }
    for (std::size_t index = 0; index < loopTiles_.size(); ++index) {
        loopTiles_[index]->setSelected(loop.kind() == static_cast<TextLoopKind>(index));
    }
    // Without a loop there is nothing to speed up, so the row goes; the stored speed stays and is
    // marked again when a loop is chosen.
    speedRow_->setVisible(loop.kind() != TextLoopKind::none);
    for (std::size_t index = 0; index < speedChips_.size(); ++index) {
        speedChips_[index]->setChecked(loop.speed() == static_cast<TextLoopSpeed>(index));
    }
}

}  // namespace orvelle
