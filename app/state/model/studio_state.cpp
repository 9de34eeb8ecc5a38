/*
 * Holds the editor's screen state: overlay placement, open side panels, the loaded video's size
 * and rotation, export progress and 360 preview calibration. Callers change it through methods
 * that usually compare or normalise the input, write the fields, send a usage event and then emit
 * changed(). That order matters, because the event helpers read the live state to fill in counts,
 * surface and position, so an event describes the state after the change. Overlay methods share
 * one list of per-overlay states, filled from the catalogue in the constructor, and look entries
 * up by id. Some setters, such as those that follow playback or a resize in progress, stay silent
 * and emit nothing themselves.
 */
#include "state/model/studio_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/model/desktop_analytics.h"
#include "core/clamp.h"
#include "core/json_read.h"
#include "core/path_names.h"
#include "project/model/media_asset.h"
#include "state/model/overlay_placement.h"
#include "timeline/model/video_clip.h"

namespace orvelle {

namespace {

const QString kReadyToExport = QStringLiteral("Ready to export");

// Brings any angle into 0 to 359. The remainder of a negative number is negative in C++, so 360 is
// added before the second remainder: -90 gives -90, then 270, and 450 gives 90, then 450, then 90.
int normalizedRotation(int64_t degrees) {
    return static_cast<int>(((degrees % 360) + 360) % 360);
}

// Keeps a side between 1 and the largest int, so a zero or negative size becomes 1 and the
// narrowing cast cannot change the value.
int sideLength(int64_t pixels) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(pixels, 1), std::numeric_limits<int>::max()));
}

// Each limit belongs to the bucket above it: 0.2 is "medium", 0.45 is "large" and 0.75 is
// "oversized".
std::string sizeBucket(double fraction) {
    if (fraction < 0.2) {
        return "small";
    }
    if (fraction < 0.45) {
        return "medium";
    }
    return fraction < 0.75 ? "large" : "oversized";
}

// No category means no filter, which events report as "all".
std::string categoryName(std::optional<OverlayCategoryId> category) {
    return category ? std::string(enumName(*category, kOverlayCategoryIdNames)) : std::string("all");
}

}  // namespace

// Passes an empty scheduler, which the other constructor replaces with the timer-based one.
StudioState::StudioState(DesktopAnalytics& analytics, QObject* parent)
    : StudioState(analytics, AfterThisFrame(), parent) {}

// Takes the scheduler for delayed events as a parameter, so a caller can decide when they run. An
// empty one falls back to afterThisFrameTimer().
StudioState::StudioState(DesktopAnalytics& analytics, AfterThisFrame afterThisFrame, QObject* parent)
    : QObject(parent),
      analytics_(analytics),
      afterThisFrame_(afterThisFrame ? std::move(afterThisFrame) : afterThisFrameTimer()),
      exportStatus_(kReadyToExport) {
    // Gives each catalogue overlay its entry, in catalogue order. The lookups below find only
    // these ids, so an overlay missing from the catalogue cannot be placed, moved or resized.
    for (const OverlayDefinition& definition : overlayCatalog()) {
        OverlayUiState state;
        state.size = defaultOverlaySize(definition.id);
        overlayUiStates_.emplace_back(std::string(definition.id), state);
    }
}

StudioState::~StudioState() = default;

// --- usage events -------------------------------------------------------------------------------

void StudioState::trackEvent(const std::string& eventName, const Json& properties) {
    // The common fields go in first and the caller's properties last, so a caller's value wins
    // when both use the same key. Properties that are not a JSON object are ignored.
    Json merged = Json::object();
    merged["has_video_loaded"] = videoPath_.has_value();
    merged["enabled_overlay_count"] = enabledOverlays().size();
    merged["video_overlay_count"] = videoSurfaceOverlays().size();
    if (properties.is_object()) {
        for (const auto& [key, value] : properties.items()) {
            merged[key] = value;
        }
    }
    analytics_.track(eventName, merged);
}

void StudioState::trackOverlayEvent(const std::string& eventName, const std::string& overlayId,
                                    const Json& properties) {
    // Builds the event in layers: overlay facts, then the caller's properties, then the common
    // fields that trackEvent puts underneath. An id unknown to both the catalogue and the state
    // list still sends its overlay_id.
    Json merged = Json::object();
    merged["overlay_id"] = overlayId;
    if (const OverlayDefinition* definition = overlayDefinitionById(overlayId)) {
        merged["overlay_name"] = definition->title;
        merged["overlay_category"] = enumName(definition->categoryId, kOverlayCategoryIdNames);
    }
    for (const auto& [id, state] : overlayUiStates_) {
        if (id != overlayId) {
            continue;
        }
        merged["enabled"] = state.enabled;
        merged["surface"] = enumName(state.surface, kOverlaySurfaceNames);
        // The zone is added only for an overlay on the video; one in the tray reports its surface
        // alone.
        if (state.surface == OverlaySurface::video) {
            merged["position_zone"] = overlayAnchorBucket(state.offset);
        }
    }
    if (properties.is_object()) {
        for (const auto& [key, value] : properties.items()) {
            merged[key] = value;
        }
    }
    trackEvent(eventName, merged);
}

void StudioState::trackOverlaySettingChanged(const std::string& overlayId, const std::string& settingKey,
                                             std::optional<std::string> value) {
    Json properties = {{"setting", settingKey}};
    // Without a value the event names the setting but carries no "value" key.
    if (value) {
        properties["value"] = *value;
    }
    trackOverlayEvent("overlay_setting_changed", overlayId, properties);
}

void StudioState::trackTextOverlaySettingChanged(const std::string& settingKey, std::optional<std::string> value) {
    trackOverlaySettingChanged("textOverlay", settingKey, std::move(value));
}

void StudioState::trackSelectedOverlaySettingChanged(const std::string& settingKey, std::optional<std::string> value) {
    // With no overlay selected there is nothing to attribute the change to, so no event is sent.
    if (selectedOverlayId_) {
        trackOverlaySettingChanged(*selectedOverlayId_, settingKey, std::move(value));
    }
}

std::string StudioState::overlayAnchorBucket(QPointF point) {
    const char* vertical = point.y() < 0.33 ? "top" : (point.y() > 0.66 ? "bottom" : "middle");
    const char* horizontal = point.x() < 0.33 ? "left" : (point.x() > 0.66 ? "right" : "center");
    return std::string(vertical) + "_" + horizontal;
}

// --- overlay UI state ---------------------------------------------------------------------------

OverlayUiState* StudioState::mutableOverlayState(std::string_view overlayId) {
    // The result points at the stored entry, so writing through it changes the state directly. An
    // unknown id gives null, which callers must check.
    for (auto& [id, state] : overlayUiStates_) {
        if (id == overlayId) {
            return &state;
        }
    }
    return nullptr;
}

OverlayUiState StudioState::overlayState(std::string_view overlayId) const {
    for (const auto& [id, state] : overlayUiStates_) {
        if (id == overlayId) {
            return state;
        }
    }
    // An unknown id gets a temporary default state with that id's default size. It is not added to
    // the list.
    OverlayUiState fallback;
    fallback.size = defaultOverlaySize(overlayId);
    return fallback;
}

bool StudioState::isOverlayEnabled(std::string_view overlayId) const {
    for (const auto& [id, state] : overlayUiStates_) {
        if (id == overlayId) {
            return state.enabled;
        }
    }
    return false;
}

// Walks the catalogue on the outside so the result keeps catalogue order, whatever order overlays
// were enabled in. The definitions are returned as copies.
std::vector<OverlayDefinition> StudioState::overlaysWhere(
    const std::function<bool(const OverlayUiState&)>& keep) const {
    std::vector<OverlayDefinition> result;
    for (const OverlayDefinition& definition : overlayCatalog()) {
        for (const auto& [id, state] : overlayUiStates_) {
            if (id == definition.id && keep(state)) {
                result.push_back(definition);
            }
        }
    }
    return result;
}

std::vector<OverlayDefinition> StudioState::enabledOverlays() const {
    return overlaysWhere([](const OverlayUiState& state) { return state.enabled; });
}

std::vector<OverlayDefinition> StudioState::videoSurfaceOverlays() const {
    return overlaysWhere(
        [](const OverlayUiState& state) { return state.enabled && state.surface == OverlaySurface::video; });
}

std::vector<OverlayDefinition> StudioState::trayOverlays() const {
    return overlaysWhere(
        [](const OverlayUiState& state) { return state.enabled && state.surface == OverlaySurface::tray; });
}

void StudioState::moveOverlayToTray(const std::string& overlayId) {
    OverlayUiState* state = mutableOverlayState(overlayId);
    if (!state) {
        return;
    }
    *state = state->copyWith(std::nullopt, OverlaySurface::tray);
    // Sent after the state is written, since trackOverlayEvent reads the surface from it. The
    // enabled flag is passed as nullopt because this move is only about the surface.
    trackOverlayEvent("overlay_surface_changed", overlayId, {{"surface", "tray"}, {"selection_source", "drag_drop"}});
    emit changed();
}

// Switches the overlay off and puts it on the tray surface in one step, so the event reports it as
// disabled and carries no position zone.
void StudioState::disableOverlay(const std::string& overlayId) {
    OverlayUiState* state = mutableOverlayState(overlayId);
    if (!state) {
        return;
    }
    *state = state->copyWith(false, OverlaySurface::tray);
    trackOverlayEvent("overlay_removed_or_reset", overlayId);
    emit changed();
}

// Takes the point where the overlay's centre should be, while the state stores the top left
// corner. Placing an overlay also enables it.
void StudioState::placeOverlayOnVideo(const std::string& overlayId, QPointF centre) {
    OverlayUiState* state = mutableOverlayState(overlayId);
    if (!state) {
        return;
    }
    // The size is needed first, to turn the centre into a corner and then to clamp that corner.
    // With centre (0.5, 0.5) and size 0.3 by 0.2 the corner is (0.35, 0.4) before clamping.
    const QSizeF size = normalizeOverlaySize(overlayId, state->size);
    const QPointF offset = clampOverlayOffset(centre - QPointF(size.width() / 2.0, size.height() / 2.0), size);
    *state = state->copyWith(true, OverlaySurface::video, offset);
    trackOverlayEvent("overlay_surface_changed", overlayId, {{"surface", "video"}, {"selection_source", "drag_drop"}});
    emit changed();
}

// Applies only to an overlay already on the video. It sends no event and emits no changed();
// logOverlayResized reports the resize separately.
void StudioState::resizeOverlayOnVideo(const std::string& overlayId, QPointF offset, QSizeF size) {
    OverlayUiState* state = mutableOverlayState(overlayId);
    if (!state || state->surface != OverlaySurface::video) {
        return;
    }
    // The size is normalised before the offset is clamped, because how far the corner may go
    // depends on the final size.
    const QSizeF normalized = normalizeOverlaySize(overlayId, size);
    *state = state->copyWith(std::nullopt, std::nullopt, clampOverlayOffset(offset, normalized), normalized);
}

void StudioState::logOverlayLater(const std::string& eventName, const std::string& overlayId, const Json& properties) {
    // The gesture that ends here may still be unwinding; the event reads the overlay as it is then.
    afterThisFrame_(this,
                    [this, eventName, overlayId, properties] { trackOverlayEvent(eventName, overlayId, properties); });
}

// The size buckets are taken now and travel with the delayed event, while its surface and position
// are read when the event runs.
void StudioState::logOverlayResized(const std::string& overlayId) {
    Json buckets = Json::object();
    if (const OverlayUiState* state = mutableOverlayState(overlayId)) {
        buckets["width_bucket"] = sizeBucket(state->size.width());
        buckets["height_bucket"] = sizeBucket(state->size.height());
    }
    logOverlayLater("overlay_resized", overlayId, buckets);
}

void StudioState::logOverlayMoved(const std::string& overlayId) {
    logOverlayLater("overlay_moved", overlayId, Json::object());
}

// Opens the left panel that lists the overlay and selects it there. An id outside the catalogue is
// ignored.
void StudioState::selectOverlay(const std::string& overlayId) {
    const OverlayDefinition* definition = overlayDefinitionById(overlayId);
    if (!definition) {
        return;
    }
    const bool isText = definition->categoryId == OverlayCategoryId::text;
    const std::string panel = isText ? "text" : "gauges";
    // A gauge sets the filter to its own category, so the panel lists it. A text overlay leaves
    // the filter alone, and the gauges panel still has it when reopened.
    const std::optional<OverlayCategoryId> filter =
        isText ? overlayCategoryFilter_ : std::optional<OverlayCategoryId>(definition->categoryId);
    // Selecting the overlay again with the same panel and filter does nothing, which avoids
    // repeated events and redraws.
    if (leftPanelId_ == panel && overlayCategoryFilter_ == filter && selectedOverlayId_ == overlayId) {
        return;
    }
    leftPanelId_ = panel;
    overlayCategoryFilter_ = filter;
    selectedOverlayId_ = overlayId;
    trackOverlayEvent("overlay_selected", overlayId, {{"selection_source", "workspace_overlay"}});
    emit changed();
}

// --- panels -------------------------------------------------------------------------------------

void StudioState::openRightPanel(const std::string& panelId, const char* openedEvent, const Json& properties) {
    // Asking for the panel that is already open is a no-op, so it never counts as opened twice.
    if (rightPanelId_ == panelId) {
        return;
    }
    rightPanelId_ = panelId;
    // A null event name opens the panel without reporting it, as the audio and record panels do.
    if (openedEvent) {
        trackEvent(openedEvent, properties);
    }
    emit changed();
}

void StudioState::openAccountPanel() {
    openRightPanel("account", "account_panel_opened", Json::object());
}

void StudioState::openInsta360Panel() {
    openRightPanel("insta360", "insta360_panel_opened", Json::object());
}

void StudioState::openOverlayPanel() {
    openRightPanel("overlay", "overlay_panel_opened", {{"panel_location", "right"}});
}

void StudioState::openTransitionPanel() {
    openRightPanel("transition", "transition_panel_opened", Json::object());
}

void StudioState::openAudioPanel() {
    openRightPanel("audio", nullptr, Json::object());
}

void StudioState::openRecordPanel() {
    openRightPanel("record", nullptr, Json::object());
}

// Closes the panel if it is the open one, otherwise replaces whatever was open. Replacing a panel
// sends no closing event for the old one.
void StudioState::toggleRightPanel(const std::string& panelId) {
    if (rightPanelId_ == panelId) {
        rightPanelId_.reset();
        trackEvent(panelId + "_panel_closed");
    } else {
        rightPanelId_ = panelId;
        // Only these three panels report being opened through the toggle; others just open.
        if (panelId == "export") {
            trackEvent("export_panel_opened");
        } else if (panelId == "account") {
            trackEvent("account_panel_opened");
        } else if (panelId == "overlay") {
            trackEvent("overlay_panel_opened", {{"panel_location", "right"}});
        }
    }
    emit changed();
}

void StudioState::closeRightPanel() {
    if (!rightPanelId_) {
        return;
    }
    // Takes the id and clears the field in one step, so the panel is already closed when the event
    // goes out. Panels other than export, account and overlay close without an event.
    const std::string closed = *std::exchange(rightPanelId_, std::nullopt);
    if (closed == "export" || closed == "account") {
        trackEvent(closed + "_panel_closed");
    } else if (closed == "overlay") {
        trackEvent("overlay_panel_closed", {{"panel_location", "right"}});
    }
    emit changed();
}

void StudioState::toggleGaugesPanel() {
    // The selection is dropped whether the panel opens or closes, so no overlay stays selected
    // from the previous view.
    selectedOverlayId_.reset();
    if (leftPanelId_ == "gauges") {
        leftPanelId_.reset();
        trackEvent("overlay_panel_closed", {{"overlay_category", "gauges"}});
    } else {
        leftPanelId_ = "gauges";
        trackEvent("overlay_panel_opened",
                   {{"overlay_category", categoryName(overlayCategoryFilter_)}, {"selection_source", "icon_rail"}});
    }
    emit changed();
}

void StudioState::toggleTextPanel() {
    selectedOverlayId_.reset();
    if (leftPanelId_ == "text") {
        leftPanelId_.reset();
        trackEvent("overlay_panel_closed", {{"overlay_category", "text"}});
    } else {
        leftPanelId_ = "text";
        trackEvent("overlay_panel_opened", {{"overlay_category", "text"}, {"selection_source", "icon_rail"}});
    }
    emit changed();
}

// Unlike the gauges and text toggles, this one leaves the selected overlay as it is.
void StudioState::toggleTransitionsPanel() {
    if (leftPanelId_ == "transitions") {
        leftPanelId_.reset();
        trackEvent("transitions_panel_closed");
    } else {
        leftPanelId_ = "transitions";
        trackEvent("transitions_panel_opened");
    }
    emit changed();
}

void StudioState::toggleAiAudioPanel() {
    if (leftPanelId_ == "aiAudio") {
        leftPanelId_.reset();
    } else {
        leftPanelId_ = "aiAudio";
    }
    emit changed();
}

void StudioState::closePanel() {
    if (!leftPanelId_) {
        return;
    }
    // The id is kept in a local because the event reports it as the category after the field is
    // cleared: closing the text panel sends "text".
    const std::string closed = *std::exchange(leftPanelId_, std::nullopt);
    selectedOverlayId_.reset();
    trackEvent("overlay_panel_closed", {{"overlay_category", closed}});
    emit changed();
}

void StudioState::selectOverlayCategory(std::optional<OverlayCategoryId> category) {
    // Choosing the current filter again changes nothing and sends nothing. An empty category
    // stands for all gauges.
    if (overlayCategoryFilter_ == category) {
        return;
    }
    overlayCategoryFilter_ = category;
    trackEvent("overlay_category_opened",
               {{"overlay_category", categoryName(category)}, {"selection_source", "gauges_filter"}});
    emit changed();
}

std::vector<OverlayDefinition> StudioState::visibleOverlayDefinitions() const {
    if (overlayCategoryFilter_) {
        return overlaysInCategory(*overlayCategoryFilter_);
    }
    // Without a filter the list holds every overlay except the text ones, which have a panel of
    // their own.
    std::vector<OverlayDefinition> result;
    for (const OverlayDefinition& definition : overlayCatalog()) {
        if (definition.categoryId != OverlayCategoryId::text) {
            result.push_back(definition);
        }
    }
    return result;
}

// --- video --------------------------------------------------------------------------------------

void StudioState::selectVideo(const QString& path) {
    // An empty path selects nothing: no video counts as loaded.
    videoPath_ = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    // Both rotations belong to the previous video and would turn the new one if they were kept.
    detectedRotation_ = 0;
    userRotation_ = 0;
    if (!path.isEmpty()) {
        trackEvent("video_selected", {{"file_extension", fileExtensionLabel(path)}});
    }
    emit changed();
}

// Only stores the path: no event, no changed() and no rotation reset, unlike selectVideo.
void StudioState::setLoadedVideoPath(const std::optional<QString>& path) {
    videoPath_ = path;
}

void StudioState::closeVideo() {
    videoPath_.reset();
    playbackPositionMs_ = 0.0;
    // Returns to a 1920 by 1080 frame so the size stays usable with no video loaded.
    videoWidth_ = 1920;
    videoHeight_ = 1080;
    detectedRotation_ = 0;
    userRotation_ = 0;
    // Enabled overlays go back to the tray but stay enabled. This happens before the event, which
    // therefore counts none of them on the video.
    for (auto& [id, state] : overlayUiStates_) {
        if (state.enabled) {
            state = state.copyWith(std::nullopt, OverlaySurface::tray);
        }
    }
    trackEvent("video_closed");
    emit changed();
}

void StudioState::setVideoSize(int64_t widthPx, int64_t heightPx) {
    const int width = sideLength(widthPx);
    const int height = sideLength(heightPx);
    // Compares the clamped sides, so an input of 0 against a stored 1 is no change.
    if (width == videoWidth_ && height == videoHeight_) {
        return;
    }
    videoWidth_ = width;
    videoHeight_ = height;
    emit changed();
}

void StudioState::applyVideoInfo(const MediaAsset& asset, const VideoClip& clip) {
    setVideoSize(asset.sourceWidth, asset.sourceHeight);
    // The rotations are stored directly rather than through their setters, so applying a clip's
    // details sends no video_rotation_detected event.
    detectedRotation_ = normalizedRotation(asset.containerRotation);
    userRotation_ = normalizedRotation(clip.userRotation);
}

void StudioState::setDetectedRotation(int64_t degrees) {
    const int rotation = normalizedRotation(degrees);
    // Compares normalised angles, so -90 after 270 is no change and sends no second event.
    if (rotation == detectedRotation_) {
        return;
    }
    detectedRotation_ = rotation;
    trackEvent("video_rotation_detected", {{"detected_rotation", rotation}});
    emit changed();
}

void StudioState::setUserRotation(int64_t degrees) {
    const int rotation = normalizedRotation(degrees);
    if (rotation == userRotation_) {
        return;
    }
    userRotation_ = rotation;
    emit changed();
}

void StudioState::rotateClockwise() {
    // The setter wraps the sum, so a fourth turn goes from 270 to 360 and back to 0.
    setUserRotation(userRotation_ + 90);
}

void StudioState::setSourcePositionMs(double ms) {
    const double difference = std::fabs(ms - playbackPositionMs_);
    // Moves under one millisecond are dropped, but measured from the stored value, so small steps
    // add up: from 1000.0, 1000.4 is ignored and 1001.0 is stored. NaN fails every comparison, so
    // without the second test a stored NaN could never be replaced by a real position. No
    // changed() is emitted.
    if (difference >= 1.0 || std::isnan(difference)) {
        playbackPositionMs_ = ms;
    }
}

// Adds the file's own rotation and the user's, then wraps: 270 and 180 make 450, which is 90.
int StudioState::videoRotation() const {
    return normalizedRotation(detectedRotation_ + userRotation_);
}

// At 90 or 270 degrees the picture lies on its side and the display sizes below swap: 1920 by 1080
// is shown as 1080 by 1920. Other angles keep the stored sides.
bool StudioState::isQuarterTurn() const {
    const int rotation = videoRotation();
    return rotation == 90 || rotation == 270;
}

int StudioState::displayVideoWidth() const {
    return isQuarterTurn() ? videoHeight_ : videoWidth_;
}

int StudioState::displayVideoHeight() const {
    return isQuarterTurn() ? videoWidth_ : videoHeight_;
}

// --- export status ------------------------------------------------------------------------------

void StudioState::startExport(const QString& statusText) {
    // Clears the error, folder and file list of the previous export, so its results are not shown
    // beside the new one.
    exporting_ = true;
    exportProgressValue_ = 0.0;
    exportStatus_ = statusText;
    exportError_.reset();
    exportFolder_.reset();
    exportedFiles_.clear();
    emit changed();
}

void StudioState::setExportStatus(const QString& statusText, double progress) {
    // A progress that is no number says nothing of how far the export got: the bar starts over
    // rather than reading full (clamping would send NaN to the top).
    exportProgressValue_ = std::isfinite(progress) ? clampDouble(progress, 0.0, 1.0) : 0.0;
    exportStatus_ = statusText;
    emit changed();
}

// Sets progress to full itself, whatever the last reported value was, and stores the folder and
// files for display.
void StudioState::completeExport(const QStringList& files, const QString& folder) {
    exporting_ = false;
    exportProgressValue_ = 1.0;
    exportStatus_ = QStringLiteral("Export complete");
    exportError_.reset();
    exportFolder_ = folder;
    exportedFiles_ = files;
    emit changed();
}

// A cancelled export leaves no error message, which sets it apart from a failed one.
void StudioState::cancelExport() {
    exporting_ = false;
    exportProgressValue_ = 0.0;
    exportStatus_ = QStringLiteral("Export canceled");
    exportError_.reset();
    emit changed();
}

void StudioState::failExport(const QString& message) {
    exporting_ = false;
    exportProgressValue_ = 0.0;
    exportStatus_ = QStringLiteral("Export failed");
    // The message is kept apart from the short status text, and remains until an export starts,
    // completes or is cancelled.
    exportError_ = message;
    emit changed();
}

// No value means the source resolution and is reported as "original"; 1080 is reported as "1080p".
// Choosing the same value again still sends the event and emits changed().
void StudioState::setExportResolution(std::optional<int> heightLines) {
    exportResolution_ = heightLines;
    trackEvent("export_resolution_selected",
               {{"resolution", heightLines ? std::to_string(*heightLines) + "p" : std::string("original")}});
    emit changed();
}

// --- 360 preview calibration --------------------------------------------------------------------

void StudioState::clampNativeCalibration(const NativeSphericalPreviewCalibration& calibration) {
    // Clamping would turn a value that is not a number into a range end: refuse it instead.
    if (!std::isfinite(calibration.radiusScale) || !std::isfinite(calibration.maxThetaDeg) ||
        !std::isfinite(calibration.seamBlendWidth) || !std::isfinite(calibration.backRotationDeg)) {
        return;
    }
    // Clamps before comparing, so an out-of-range input that lands on the current calibration
    // emits nothing.
    const NativeSphericalPreviewCalibration clamped = calibration.clamped();
    if (clamped == previewCalibration_) {
        return;
    }
    previewCalibration_ = clamped;
    emit changed();
}

void StudioState::resetInsta360RealtimeCalibration() {
    // The defaults take the same path as any other calibration, so resetting an unchanged one
    // emits nothing.
    clampNativeCalibration(NativeSphericalPreviewCalibration{});
}

}  // namespace orvelle
