/*
 * Builds the right-click menus of the timeline's clips, fades and transitions and carries out the
 * picked row as an edit. A show function selects the clicked item, reads the state its rows depend
 * on, fills a QMenu whose actions carry string data, runs it, and maps the returned string to a
 * call on the project or panel. Running a menu spins a nested event loop in which the panel can be
 * destroyed, so the panel is held by QPointer and tested again once the menu has closed. Ids are
 * passed by reference and read after that loop, so the caller's string must live until the
 * function returns.
 */
#include "timeline_panel/view/timeline_row_menus.h"

#include <QAction>
#include <QMenu>

#include <array>

#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/studio_menu.h"
#include "timeline/model/transition_catalog.h"
#include "timeline/model/video_clip_edits.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/gps_source_dialog.h"
#include "timeline_panel/view/transition_kind_menu.h"

namespace orvelle {

namespace {
constexpr int kRowMenuNoticeMs = 4000;
// Clips whose edges differ by at most this much count as touching. For a clip starting at 1000 ms,
// one ending at 999.6 is its neighbour (0.4 off) and one ending at 999.4 is not (0.6 off).
constexpr double kAdjacentClipToleranceMs = 0.5;

QAction* addRowItem(QMenu& menu, std::optional<char16_t> glyph, const QString& text, const QString& value,
                    bool enabled = true) {
    return addTimelineRowMenuItem(menu, glyph, text, value, enabled);
}

// The check mark only shows the state at opening. A click also flips it, but callers act on the
// returned string and never read the mark back.
QAction* addCheckItem(QMenu& menu, const QString& text, const QString& value, bool checked) {
    QAction* action = addTimelineRowMenuItem(menu, std::nullopt, text, value);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

// The QPointer turns null when the panel is destroyed, so the order matters: a live panel is
// established before `mounted()` is asked.
bool panelShown(const QPointer<TimelinePanelState>& panel) {
    return panel && panel->mounted();
}

// Without a mounted panel the notice is dropped silently, so callers can use this after a wait
// without a test of their own.
void requestNotice(const QPointer<TimelinePanelState>& panel, const QString& text) {
    if (panelShown(panel)) emit panel->noticeRequested(text, kRowMenuNoticeMs);
}

// 250 gives "250 ms" and 2000 gives "2 s". The division drops any remainder, so values from 1000
// up have to be whole seconds, as the ones offered in the transition menu are.
QString transitionDurationText(int ms) {
    return ms < 1000 ? QStringLiteral("%1 ms").arg(ms) : QStringLiteral("%1 s").arg(ms / 1000);
}

// The inverse of indexing a name table by enum value: the position of the match becomes the
// enumerator. The table must therefore list its names in the enum's order, counted from zero. An
// unknown name gives nullopt, and each caller decides what that means.
template <typename Names, typename Enum>
std::optional<Enum> enumNamed(const Names& names, const QString& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The length is passed along because a string view need not end in a null character.
        if (name == QLatin1String(names[i].data(), static_cast<qsizetype>(names[i].size()))) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

QString enumName(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}
}  // namespace

void prepareTimelineRowMenu(QMenu& menu, const QString& name) {
    prepareStudioMenu(menu, name);
}

// The `value` stored here is what `execTimelineRowMenu` hands back for the row, so it must be
// unique within a menu and must not be empty: callers take an empty string as a dismissed menu.
QAction* addTimelineRowMenuItem(QMenu& menu, std::optional<char16_t> glyph, const QString& text, const QString& value,
                                bool enabled) {
    QAction* action = addStudioMenuItem(menu, glyph, text);
    action->setData(value);
    action->setEnabled(enabled);
    return action;
}

QString execTimelineRowMenu(QMenu& menu, QPoint globalPosition) {
    // A preview row takes its own click and triggers its action without ending exec with it.
    QString triggered;
    // The connection lasts as long as the menu but writes to a local of this call, so a menu is
    // run once and then dropped, as the stack menus here are. If several rows trigger while it is
    // open, the last one wins.
    QObject::connect(&menu, &QMenu::triggered, &menu,
                     [&triggered](const QAction* action) { triggered = action->data().toString(); });
    const QAction* chosen = menu.exec(globalPosition);
    // `exec` returns null both for a dismissed menu and when a row triggered without ending it.
    // The recorded value tells them apart: it is still empty if nothing was triggered.
    return chosen ? chosen->data().toString() : triggered;
}

// The queued call lets the current event handler return before a menu starts its nested loop. Qt
// drops the call if `context` is destroyed first, so `open` may rely on the context being alive
// when it starts.
void openTimelineRowMenuAfterThisEvent(QObject* context, std::function<void()> open) {
    QMetaObject::invokeMethod(context, std::move(open), Qt::QueuedConnection);
}

void showAudioClipMenu(ProjectState& project, const std::string& clipId, QPoint globalPosition) {
    project.selectAudioClip(clipId);
    QMenu menu;
    prepareTimelineRowMenu(menu, QStringLiteral("audioClipMenu"));
    addRowItem(menu, theme::glyph::deleteGlyph, QObject::tr("Delete audio clip"), QStringLiteral("remove"));
    // The project outlives the panel: the removal needs nothing of the panel.
    if (execTimelineRowMenu(menu, globalPosition) == QLatin1String("remove")) project.deleteAudioClip(clipId);
}

// Selecting goes through the panel and needs it mounted, while the removal below asks only whether
// the panel still exists and otherwise falls back to the project.
void showOverlayClipMenu(ProjectState& project, QPointer<TimelinePanelState> panel, const std::string& clipId,
                         QPoint globalPosition) {
    if (panelShown(panel)) panel->selectOverlayClipAndOpenPanel(clipId);
    QMenu menu;
    prepareTimelineRowMenu(menu, QStringLiteral("overlayClipMenu"));
    addRowItem(menu, theme::glyph::deleteGlyph, QObject::tr("Remove overlay"), QStringLiteral("remove"));
    if (execTimelineRowMenu(menu, globalPosition) != QLatin1String("remove")) return;
    // The panel's removal also drops its timers and the clip's gesture preview; once the panel is
    // gone those went with it and only the project's removal is left.
    if (panel) {
        panel->removeOverlayClipFromTimeline(clipId);
    } else {
        project.removeOverlayClip(clipId);
    }
}

// Unlike the audio clip's removal, this one is skipped if the panel is gone or unmounted by the
// time the menu closes.
void showFadeMenu(ProjectState& project, QPointer<TimelinePanelState> panel, const std::string& fadeId,
                  QPoint globalPosition) {
    project.selectTransition(fadeId);
    QMenu menu;
    prepareTimelineRowMenu(menu, QStringLiteral("fadeMenu"));
    addRowItem(menu, theme::glyph::deleteGlyph, QObject::tr("Remove fade"), QStringLiteral("remove"));
    if (execTimelineRowMenu(menu, globalPosition) == QLatin1String("remove") && panelShown(panel)) {
        project.removeTransition(fadeId);
    }
}

void showTransitionMenu(ProjectState& project, QPointer<TimelinePanelState> panel, const std::string& transitionId,
                        QPoint globalPosition) {
    project.selectTransition(transitionId);
    TimelineTransition::Ptr transition;
    for (const auto& candidate : *project.timeline()->transitions) {
        if (candidate->transitionId == transitionId) transition = candidate;
    }
    // An id that is no longer on the timeline opens no menu, though the selection call above has
    // already been made.
    if (!transition) return;
    QMenu menu;
    prepareTimelineRowMenu(menu, QStringLiteral("transitionMenu"));
    for (const auto& entry : transitionCatalog()) {
        QAction* row = addTransitionKindRow(
            menu, entry.kind, QString::fromUtf8(entry.label.data(), static_cast<qsizetype>(entry.label.size())),
            entry.kind == transition->kind);
        // The kind travels as its table name behind a "kind:" prefix, which the handler below
        // strips and looks up in the same table.
        row->setData(QStringLiteral("kind:") +
                     enumName(kTimelineTransitionKindNames[static_cast<std::size_t>(entry.kind)]));
    }
    menu.addSeparator();
    for (const int ms : {250, 500, 1000, 2000}) {
        // Only an exact match is checked: a transition of 700 ms leaves all four rows unchecked.
        addCheckItem(menu, transitionDurationText(ms), QStringLiteral("dur:%1").arg(ms),
                     static_cast<double>(transition->durationMs) == ms);
    }
    menu.addSeparator();
    // Read before the menu opens and used again after it closes, so the toggle reverses the state
    // the user saw.
    const bool smooth = transition->curve == TimelineTransitionCurve::smoothstep;
    addCheckItem(menu, QObject::tr("Smooth curve"), QStringLiteral("curve:toggle"), smooth);
    // Direction rows are offered for these two kinds only, judged by the kind at opening. Picking
    // another kind in the open menu does not add or remove them.
    if (transition->kind == TimelineTransitionKind::wipe || transition->kind == TimelineTransitionKind::push) {
        menu.addSeparator();
        for (std::size_t i = 0; i < kTimelineTransitionDirectionNames.size(); ++i) {
            QString name = enumName(kTimelineTransitionDirectionNames[i]);
            // Only the label is capitalised. The data keeps the table's own spelling, because the
            // lookup after the menu compares names exactly.
            const QString text = QStringLiteral("Direction: ") + name.left(1).toUpper() + name.mid(1);
            addCheckItem(menu, text, QStringLiteral("dir:") + name,
                         transition->direction == static_cast<TimelineTransitionDirection>(i));
        }
    }
    menu.addSeparator();
    addRowItem(menu, theme::glyph::deleteGlyph, QObject::tr("Remove transition"), QStringLiteral("remove"));

    const QString value = execTimelineRowMenu(menu, globalPosition);
    // Nothing picked, or the panel went away while the menu was open: the transition stays as it
    // is.
    if (value.isEmpty() || !panelShown(panel)) return;
    if (value == QLatin1String("remove")) {
        project.removeTransition(transitionId);
    } else if (value.startsWith(QLatin1String("kind:"))) {
        const auto kind = enumNamed<decltype(kTimelineTransitionKindNames), TimelineTransitionKind>(
            kTimelineTransitionKindNames, value.mid(5));
        // The 5 skipped characters are "kind:". A name missing from the table falls back to a
        // cross dissolve, whereas an unknown direction below changes nothing.
        project.updateTransition(transitionId, {.kind = kind.value_or(TimelineTransitionKind::crossDissolve)});
    } else if (value.startsWith(QLatin1String("dur:"))) {
        // "dur:500" loses its first 4 characters and becomes 500.0 ms.
        project.updateTransition(transitionId, {.durationMs = value.mid(4).toDouble()});
    } else if (value == QLatin1String("curve:toggle")) {
        project.updateTransition(
            transitionId, {.curve = smooth ? TimelineTransitionCurve::linear : TimelineTransitionCurve::smoothstep});
    } else if (value.startsWith(QLatin1String("dir:"))) {
        if (const auto direction = enumNamed<decltype(kTimelineTransitionDirectionNames), TimelineTransitionDirection>(
                kTimelineTransitionDirectionNames, value.mid(4))) {
            project.updateTransition(transitionId, {.direction = *direction});
        }
    }
}

// `panel` decides whether a choice is still carried out, and `context` is handed to the GPS
// dialog. Both can become null while the menu is open. The clip, its neighbours and its
// transitions are looked up once before opening, and the handlers below work from those results.
void showVideoClipMenu(ProjectState& project, QPointer<TimelinePanelState> panel, QPointer<QWidget> context,
                       const std::string& clipId, QPoint globalPosition) {
    project.selectVideoClip(clipId);
    const VideoClip::Ptr clip = project.videoClipById(clipId);
    if (!clip) return;
    const Timeline& timeline = *project.timeline();
    const MediaAsset::Ptr asset = project.assetById(clip->assetId);
    const bool hasBindings = !clip->externalTelemetryBindings->empty();
    // This needs an asset that reports no audio. With the asset missing it is false, so the unlink
    // row then depends on the clip's linked audio alone.
    const bool noAudioKnown = asset && asset->hasAudioStream == false;
    const bool canUnlink = clip->linkedAudioEnabled && !noAudioKnown;
    VideoClip::Ptr previous;
    VideoClip::Ptr next;
    const double start = clip->timelineStartMs;
    const double end = clip->timelineStartMs + clip->durationMs();
    for (const auto& other : videoClipsOnTrack(timeline, clip->trackIndex)) {
        if (other->clipId == clipId) continue;
        // A neighbour before ends where this clip starts, and one after starts where it ends. With
        // a clip at 1000 to 3000 ms, the two tests look for an end near 1000 and a start near
        // 3000. The first match on each side is kept, and only clips on the same track are
        // considered.
        if (!previous && std::abs(other->timelineStartMs + other->durationMs() - start) <= kAdjacentClipToleranceMs) {
            previous = other;
        }
        if (!next && std::abs(other->timelineStartMs - end) <= kAdjacentClipToleranceMs) next = other;
    }
    // The later clip of the cut is passed first: this clip at its start, the next clip at its end.
    // `addTransition` below takes its ids in the same order.
    const TimelineTransition::Ptr startTransition =
        previous ? timeline.transitionBetween(clipId, previous->clipId) : nullptr;
    const TimelineTransition::Ptr endTransition = next ? timeline.transitionBetween(next->clipId, clipId) : nullptr;
    const TimelineTransition::Ptr fadeIn = timeline.clipFade(clipId, ClipFadeEdge::start);
    const TimelineTransition::Ptr fadeOut = timeline.clipFade(clipId, ClipFadeEdge::end);

    QMenu menu;
    prepareTimelineRowMenu(menu, QStringLiteral("videoClipMenu"));
    addRowItem(menu, theme::glyph::info, QObject::tr("Show GPS Source"), QStringLiteral("show_gps"), hasBindings);
    addRowItem(menu, theme::glyph::linkOff,
               noAudioKnown ? QObject::tr("Unlink Audio (no audio found)") : QObject::tr("Unlink Audio"),
               QStringLiteral("unlink"), canUnlink);
    addRowItem(menu, theme::glyph::altRoute, QObject::tr("Detach GPS"), QStringLiteral("detach_gps"), hasBindings);
    // One row serves both adding and removing, with text and value chosen by whether the cut
    // already has a transition. It is disabled where no clip touches that edge, since a transition
    // needs two clips.
    addRowItem(menu, theme::glyph::gradient,
               startTransition ? QObject::tr("Remove transition at start") : QObject::tr("Add cross dissolve at start"),
               startTransition ? QStringLiteral("transition_start_remove") : QStringLiteral("transition_start_add"),
               previous != nullptr);
    addRowItem(menu, theme::glyph::gradient,
               endTransition ? QObject::tr("Remove transition at end") : QObject::tr("Add cross dissolve at end"),
               endTransition ? QStringLiteral("transition_end_remove") : QStringLiteral("transition_end_add"),
               next != nullptr);
    // Fades need no neighbour, so these rows stay enabled and only switch between adding and
    // removing.
    addRowItem(menu, theme::glyph::barChart, fadeIn ? QObject::tr("Remove fade in") : QObject::tr("Fade in from black"),
               fadeIn ? QStringLiteral("fade_in_remove") : QStringLiteral("fade_in_add"));
    addRowItem(menu, theme::glyph::barChart,
               fadeOut ? QObject::tr("Remove fade out") : QObject::tr("Fade out to black"),
               fadeOut ? QStringLiteral("fade_out_remove") : QStringLiteral("fade_out_add"));
    addRowItem(menu, theme::glyph::deleteGlyph, QObject::tr("Remove video"), QStringLiteral("remove"));

    const QString value = execTimelineRowMenu(menu, globalPosition);
    if (value.isEmpty() || !panelShown(panel)) return;
    if (value == QLatin1String("fade_in_add") || value == QLatin1String("fade_out_add")) {
        const bool atStart = value == QLatin1String("fade_in_add");
        // A fade that was added is selected at once; without an id the selection stays on the
        // clip.
        if (const auto id = project.addClipFade(atStart ? ClipFadeEdge::start : ClipFadeEdge::end, clipId)) {
            project.selectTransition(*id);
        }
    } else if (value == QLatin1String("fade_in_remove") && fadeIn) {
        project.removeTransition(fadeIn->transitionId);
    } else if (value == QLatin1String("fade_out_remove") && fadeOut) {
        project.removeTransition(fadeOut->transitionId);
    } else if (value == QLatin1String("unlink")) {
        // The result may arrive after this function has returned, so the callback holds its own
        // QPointer and tests the panel again. It captures nothing else, as the locals here are
        // gone by then.
        project.detachAudioFromVideoClip(clipId).then([panel](bool detached) {
            if (!panelShown(panel)) return;
            if (detached) {
                if (panel->studio()) panel->studio()->openAudioPanel();
            } else {
                requestNotice(panel, QObject::tr("No audio stream found in this clip."));
            }
        });
    } else if (value == QLatin1String("show_gps")) {
        showGpsSourceDialog(project, *clip, context);
    } else if (value == QLatin1String("detach_gps")) {
        const std::size_t detached = project.detachGpsBindingsToStagingClips(clipId);
        // The count decides on the notice: when nothing was detached, the user is told nothing.
        if (detached > 0) requestNotice(panel, QObject::tr("GPS detached from video."));
    } else if (value == QLatin1String("transition_start_add") || value == QLatin1String("transition_end_add")) {
        const bool atStart = value == QLatin1String("transition_start_add");
        // At the start the cut runs from the previous clip into this one, at the end from this one
        // into the next. Either neighbour may be null, hence the test before the transition is
        // added.
        const VideoClip::Ptr& outgoing = atStart ? previous : clip;
        const VideoClip::Ptr& incoming = atStart ? clip : next;
        // A refused transition is reported through the panel's own signal instead of a notice text
        // from here.
        if (outgoing && incoming && !project.addTransition(incoming->clipId, outgoing->clipId)) {
            emit panel->transitionTooShortRequested();
        }
    } else if (value == QLatin1String("transition_start_remove") && startTransition) {
        // The transition found before opening supplies the id, and the null test keeps the
        // dereference valid.
        project.removeTransition(startTransition->transitionId);
    } else if (value == QLatin1String("transition_end_remove") && endTransition) {
        project.removeTransition(endTransition->transitionId);
    } else if (value == QLatin1String("remove")) {
        project.removeVideoClip(clipId);
    }
}

}  // namespace orvelle
