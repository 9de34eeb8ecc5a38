#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "core/json.h"
#include "native_preview/model/native_spherical_preview_calibration.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "overlays/model/overlay_catalog.h"
#include "state/model/overlay_ui_state.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "util/model/after_this_frame.h"

namespace orvelle {

class DesktopAnalytics;
struct MediaAsset;
struct VideoClip;

// The studio's user-interface state: which side panels are open, how every catalogue overlay is
// shown, the gauge and HUD settings being edited, the loaded video with its size and rotations,
// the export status line and the dual-lens preview calibration. It is also the studio's usage-event
// front: every studio event goes through trackEvent, which adds the studio's standard properties.
//
// UI thread only. Operations change fields in place and, where stated, emit changed() once after
// the fields have changed; listeners re-read the model. Nothing is written to disk.
class StudioState : public QObject {
    Q_OBJECT

public:
    using OverlayStates = std::vector<std::pair<std::string, OverlayUiState>>;

    explicit StudioState(DesktopAnalytics& analytics, QObject* parent = nullptr);
    // `afterThisFrame` defers the overlay resize and move events (the real timer when empty).
    StudioState(DesktopAnalytics& analytics, AfterThisFrame afterThisFrame, QObject* parent = nullptr);
    ~StudioState() override;

    // --- fields ---------------------------------------------------------------------------------
    DesktopAnalytics& analytics() const { return analytics_; }
    // One entry per catalogue overlay, in catalogue order; entries are replaced, never added.
    const OverlayStates& overlayUiStates() const { return overlayUiStates_; }
    std::optional<OverlayCategoryId> overlayCategoryFilter() const { return overlayCategoryFilter_; }
    // "gauges", "text", "transitions" or "aiAudio"; none = left panel closed.
    const std::optional<std::string>& leftPanelId() const { return leftPanelId_; }
    const std::optional<std::string>& selectedOverlayId() const { return selectedOverlayId_; }
    // "export", "overlay", "audio", "record", "insta360", "transition" or "account"; none = closed.
    const std::optional<std::string>& rightPanelId() const { return rightPanelId_; }
    // A video counts as loaded while this is set.
    const std::optional<QString>& videoPath() const { return videoPath_; }
    int videoWidth() const { return videoWidth_; }
    int videoHeight() const { return videoHeight_; }
    int detectedRotation() const { return detectedRotation_; }  // container rotation, 0..359
    int userRotation() const { return userRotation_; }          // 0..359
    // Export output height in lines; none = the source's own size.
    std::optional<int> exportResolution() const { return exportResolution_; }
    bool exporting() const { return exporting_; }
    double exportProgressValue() const { return exportProgressValue_; }
    const QString& exportStatus() const { return exportStatus_; }
    const std::optional<QString>& exportError() const { return exportError_; }
    const std::optional<QString>& exportFolder() const { return exportFolder_; }
    const QStringList& exportedFiles() const { return exportedFiles_; }
    // Source time under the playhead, ms.
    double playbackPositionMs() const { return playbackPositionMs_; }
    const AviationOverlaySettings::Ptr& aviationSettings() const { return aviationSettings_; }
    const NativeSphericalPreviewCalibration& previewCalibration() const { return previewCalibration_; }

    // --- usage events ---------------------------------------------------------------------------
    // Sends `eventName` with "has_video_loaded", "enabled_overlay_count" and "video_overlay_count"
    // first and the caller's properties on top (a caller key replaces a standard one).
    void trackEvent(const std::string& eventName, const Json& properties = Json::object());
    // Adds the overlay's own properties (id, catalogue title and category, its UI state and, on the
    // video, the ninth of the picture it sits in) under the caller's.
    void trackOverlayEvent(const std::string& eventName, const std::string& overlayId,
                           const Json& properties = Json::object());
    // "overlay_setting_changed" with "setting" and, when given, "value" as text.
    void trackOverlaySettingChanged(const std::string& overlayId, const std::string& settingKey,
                                    std::optional<std::string> value = std::nullopt);
    // The same for the text overlay ("textOverlay"), whose settings editor logs every finished edit.
    void trackTextOverlaySettingChanged(const std::string& settingKey, std::optional<std::string> value = std::nullopt);
    // The same for the overlay selected in the panels; nothing is sent while none is selected.
    void trackSelectedOverlaySettingChanged(const std::string& settingKey, std::optional<std::string> value);
    // "top"/"middle"/"bottom", "_", "left"/"center"/"right"; 0.33 and 0.66 fall in the middle.
    static std::string overlayAnchorBucket(QPointF point);

    // --- overlay UI state -----------------------------------------------------------------------
    // Callers pass catalogue ids; an unknown id gives the initial state of a default-sized overlay.
    OverlayUiState overlayState(std::string_view overlayId) const;
    bool isOverlayEnabled(std::string_view overlayId) const;
    std::vector<OverlayDefinition> enabledOverlays() const;
    std::vector<OverlayDefinition> videoSurfaceOverlays() const;
    std::vector<OverlayDefinition> trayOverlays() const;
    void moveOverlayToTray(const std::string& overlayId);
    void disableOverlay(const std::string& overlayId);
    // Puts an overlay on the video centred at a point of the picture (its stored size is kept).
    void placeOverlayOnVideo(const std::string& overlayId, QPointF centre);
    // A move or resize on the picture, stored without notification; only for overlays on the video.
    void resizeOverlayOnVideo(const std::string& overlayId, QPointF offset, QSizeF size);
    // The event of a finished resize or move, sent after this frame.
    void logOverlayResized(const std::string& overlayId);
    void logOverlayMoved(const std::string& overlayId);
    // Opens the side panel of the overlay's kind with the overlay selected.
    void selectOverlay(const std::string& overlayId);

    // --- panels ---------------------------------------------------------------------------------
    void openAccountPanel();
    void openInsta360Panel();
    void openOverlayPanel();
    void openTransitionPanel();
    void openAudioPanel();
    void openRecordPanel();
    void toggleRightPanel(const std::string& panelId);
    void closeRightPanel();
    void toggleGaugesPanel();
    void toggleTextPanel();
    void toggleTransitionsPanel();
    void toggleAiAudioPanel();
    void closePanel();
    void selectOverlayCategory(std::optional<OverlayCategoryId> category);
    // The overlays of the filtered category, or every non-text overlay without a filter.
    std::vector<OverlayDefinition> visibleOverlayDefinitions() const;

    // --- video ----------------------------------------------------------------------------------
    void selectVideo(const QString& path);
    // The workspace's own record of the file it plays; no event, no notification.
    void setLoadedVideoPath(const std::optional<QString>& path);
    void closeVideo();
    // Each side at least 1.
    void setVideoSize(int64_t widthPx, int64_t heightPx);
    // The size and container rotation of the asset the workspace loaded and the clip's own
    // rotation; notifies only for a size change.
    void applyVideoInfo(const MediaAsset& asset, const VideoClip& clip);
    void setDetectedRotation(int64_t degrees);
    void setUserRotation(int64_t degrees);
    void rotateClockwise();
    // Stored when it moved by 1 ms or more; no notification.
    void setSourcePositionMs(double ms);
    int videoRotation() const;  // detected + user, 0..359
    bool isQuarterTurn() const;
    int displayVideoWidth() const;
    int displayVideoHeight() const;

    // --- export status --------------------------------------------------------------------------
    void startExport(const QString& statusText);
    void setExportStatus(const QString& statusText, double progress);
    void completeExport(const QStringList& files, const QString& folder);
    void cancelExport();
    void failExport(const QString& message);
    // Logs and notifies even when the value does not change.
    void setExportResolution(std::optional<int> heightLines);

    // --- 360 preview calibration ----------------------------------------------------------------
    // Stores the calibration clamped to the realtime limits, when it differs from the stored one;
    // a calibration with a value that is not finite changes nothing.
    void clampNativeCalibration(const NativeSphericalPreviewCalibration& calibration);
    void resetInsta360RealtimeCalibration();

    // --- gauge and HUD settings -----------------------------------------------------------------
    // Each setter below stores a new settings object only when the value changes (a fraction is
    // first clamped to [0, 1] and counts as changed from 0.001 on), reports the change as
    // "overlay_setting_changed" for its overlay and notifies. Unchanged values do nothing.

    // The settings of an opened project, stored as they are.
    void setAviationSettings(AviationOverlaySettings::Ptr settings);
    // The map card hands a whole new record; it is stored unless it is the very object held.
    void setMapSettings(MapOverlaySettings::Ptr settings);

    // The automatic speedometer maximum for a unit, as the telemetry model works it out from the
    // loaded track.
    using AutoMaxSpeedFor = std::function<double(SpeedometerUnit)>;

    // Aviation gauges and fighter HUD. The background opacity is shared by the six dials and is
    // reported for the overlay selected in the panels.
    void setGaugeBackgroundOpacity(double opacity);
    void setAirspeedUnit(AviationAirspeedUnit unit);
    void setAirspeedDigitalReadout(bool shown);
    // `bandKey` names an AirspeedBands member ("min", "redStart", ...); `valueInShownUnit` is in the
    // dial's unit and stored in knots. Every call stores and reports; unknown keys do nothing.
    void setAirspeedBand(const std::string& bandKey, double valueInShownUnit);
    // Changing the mount clears the attitude calibration, which was taken in the old mount.
    void setAttitudeMount(std::optional<AttitudeCameraFacing> facing, std::optional<bool> upsideDown);
    // "Straight and level" at the raw (uncalibrated) snapshot of the playback position: the pitch
    // and roll seen through the mount become the zero offsets. Stores even when they are unchanged.
    // The caller only offers it while telemetry is loaded. A pitch or roll that is not finite
    // stores nothing.
    void captureAttitudeCalibration(const TelemetrySnapshot& rawSnapshot);
    void resetAttitudeCalibration();
    // The snapshot's altitude becomes the altimeter's zero, unless it is not finite or within
    // 0.01 ft of the stored one.
    void captureAltimeterZeroReference(const TelemetrySnapshot& rawSnapshot);
    void resetAltimeterZeroReference();
    void setHudColor(uint32_t argb);
    void setHudGlowEnabled(bool enabled);
    void setHudGlowStrength(double strength);
    void setHudSpeedUnit(HudSpeedUnit unit);
    void setHudAltitudeUnit(HudAltitudeUnit unit);
    void setHudShowCardinals(bool shown);
    void setHudShowDigitalHeading(bool shown);
    void setHudShowTrendMarkers(bool shown);

    // Dirt-bike speedometer.
    void setSpeedometerStyle(DirtbikeSpeedStyle style);
    // Converts the maximum to the new unit, or recomputes it while it is automatic.
    void setSpeedometerUnit(SpeedometerUnit unit, const AutoMaxSpeedFor& autoMaxSpeedFor);
    // A manual maximum, kept in [20, 500].
    void setSpeedometerMaxSpeed(double maxSpeed);
    // Back to the automatic maximum; stores and reports on every call.
    void resetSpeedometerMaxSpeedToAuto(const AutoMaxSpeedFor& autoMaxSpeedFor);
    // After telemetry loads: while the maximum is automatic, follows the track (no event).
    void syncAutoMaxSpeed(const AutoMaxSpeedFor& autoMaxSpeedFor);
    void setSpeedometerOpacity(double opacity);
    void setSpeedometerShowClassicDigitalReadout(bool shown);

    // Dirt-bike trip gauge and endurance dash. Reset points are placed at the playback position
    // and removed at a marker's time (every point within 0.5 ms of it goes).
    void setTripGaugeStyle(DirtbikeTripStyle style);
    void setTripGaugeRollerStyle(DirtbikeTripRollerStyle style);
    void setTripGaugeUnit(SpeedometerUnit unit);
    void setTripGaugeOpacity(double opacity);
    // The position is a video position in ms (the playhead); a negative one counts as 0.
    void addTripResetPoint(double positionMs);
    void removeTripResetPoint(double ms);
    void setEnduranceShowAvg(bool shown);
    void setEnduranceShowMax(bool shown);
    void setEnduranceShowRt(bool shown);
    void setEnduranceShowClock(bool shown);
    void setEnduranceShowOuterShell(bool shown);
    void setEnduranceColorTheme(DirtbikeEnduranceColorTheme theme);
    void setEnduranceSurfaceOpacity(double opacity);
    // Seconds after midnight, kept in [0, 86399].
    void setEnduranceClockStartTimeOverride(int64_t secondsOfDay);
    void clearEnduranceClockStartTimeOverride();
    // The endurance clock's start, seconds after midnight: the override when set, else the GPS
    // start time of the current telemetry (gpsStartTimeOfDaySeconds, none without a dataset).
    std::optional<int> enduranceClockStartSeconds(std::optional<int> gpsStartSeconds) const;
    void addEnduranceOdoResetPoint(double positionMs);
    void addEnduranceRtResetPoint(double positionMs);
    void removeOdoResetPoint(double ms);
    void removeRtResetPoint(double ms);

    // Dirt-bike elevation profile and compass.
    void setDirtbikeAltitudeFillMode(DirtbikeAltitudeFillMode mode);
    void setDirtbikeAltitudeFillColor(uint32_t argb);
    void setDirtbikeAltitudeFillOpacity(double opacity);
    void setDirtbikeAltitudeUnit(DirtbikeAltitudeUnit unit);
    void setDirtbikeAltitudeSpeedUnit(SpeedometerUnit unit);
    void setDirtbikeAltitudeShowAltitudeReadout(bool shown);
    void setDirtbikeAltitudeShowSpeedReadout(bool shown);
    void setDirtbikeCompassBackgroundOpacity(double opacity);
    void setDirtbikeCompassDigitalReadout(bool shown);

    // Four-by-four pitch and roll gauges (one settings object for both). Style, horizon and
    // readout are reported for the overlay selected in the panels.
    void setFourByFourStyle(FourByFourGaugeStyle style);
    void setFourByFourShowHorizon(bool shown);
    void setFourByFourShowNumericReadout(bool shown);
    // Kept in [10, 90] degrees; a move of less than 0.1 degree does nothing.
    void setFourByFourPitchDialRange(double degrees);
    void setFourByFourRollDialRange(double degrees);
    void setFourByFourPitchMarkingsSide(GaugeMarkingsSide side);
    void setFourByFourRollMarkingsSide(GaugeMarkingsSide side);
    // Changing the mount clears the four-by-four calibration.
    void setFourByFourMount(std::optional<AttitudeCameraFacing> facing, std::optional<bool> upsideDown);
    // As captureAttitudeCalibration, for the four-by-four tilt.
    void captureFourByFourCalibration(const TelemetrySnapshot& rawSnapshot);
    void resetFourByFourCalibration();

    // The snapshot as the gauges show it: pitch and roll turned into the camera's frame by the
    // attitude mount less the attitude offsets, and the four-by-four pitch and roll likewise with
    // the four-by-four mount and offsets. Reads only.
    TelemetrySnapshot applyAttitudeCalibration(const TelemetrySnapshot& snapshot) const;

    // Snow descent rail, descent rate and slope angle.
    void setSnowDescentRailSpeedUnit(SpeedometerUnit unit);
    void setSnowDescentRailAltitudeUnit(DirtbikeAltitudeUnit unit);
    void setSnowDescentRailReadoutsSide(GaugeMarkingsSide side);
    void setSnowDescentRailShowSpeedReadout(bool shown);
    void setSnowDescentRailShowAltitudeReadout(bool shown);
    void setSnowDescentRailVisualIntensity(double intensity);
    void setSnowDescentRailShowTopSpeedBurst(bool shown);
    void setSnowDescentRailShowVertDropCounter(bool shown);
    void setSnowDescentRailShowSnowSprayTail(bool shown);
    void setSnowDescentRateUnit(SnowVerticalSpeedUnit unit);
    void setSnowDescentRateReadoutsSide(GaugeMarkingsSide side);
    void setSlopeLineSport(SlopeLineSport sport);
    void setSlopeLineSpeedUnit(SpeedometerUnit unit);
    void setSlopeLineShowSpeedReadout(bool shown);
    void setSlopeLineSprayIntensity(double intensity);

signals:
    void changed();

private:
    OverlayUiState* mutableOverlayState(std::string_view overlayId);
    std::vector<OverlayDefinition> overlaysWhere(const std::function<bool(const OverlayUiState&)>& keep) const;
    void openRightPanel(const std::string& panelId, const char* openedEvent, const Json& properties);
    void logOverlayLater(const std::string& eventName, const std::string& overlayId, const Json& properties);

    enum class ResetPointList { trip, odometer, runningTime };
    enum class MountedGauge { attitude, fourByFour };
    using SettingChange = std::pair<std::string, std::string>;  // setting key, value as text

    // Stores `next`, reports each change (for the selected overlay when `overlayId` is none), then
    // notifies once.
    void storeSettings(AviationOverlaySettings::Ptr next, const std::optional<std::string>& overlayId,
                       std::initializer_list<SettingChange> changes);
    // A fraction setter: clamps to [0, 1] and stores through `make` when it moved by 0.001 or more.
    void storeFraction(double requested, double stored, const std::function<AviationOverlaySettings::Ptr(double)>& make,
                       const std::optional<std::string>& overlayId, const std::string& settingKey);
    // A dial range setter: clamps to [10, 90] degrees and stores when it moved by 0.1 or more.
    void storeDialRange(double requested, double stored,
                        const std::function<AviationOverlaySettings::Ptr(double)>& make, const char* overlayId);
    void storeMount(MountedGauge gauge, std::optional<AttitudeCameraFacing> facing, std::optional<bool> upsideDown);
    static const std::vector<double>& resetPoints(const AviationOverlaySettings& settings, ResetPointList list);
    void storeResetPoints(ResetPointList list, std::vector<double> points, const char* eventKey);
    void addResetPoint(ResetPointList list, double positionMs);
    void removeResetPoint(ResetPointList list, double ms);
    AviationOverlaySettings::Ptr withSpeedometer(const DirtbikeSpeedometerSettings::Changes& changes) const;
    AviationOverlaySettings::Ptr withTripGauge(const DirtbikeTripGaugeSettings::Changes& changes) const;
    AviationOverlaySettings::Ptr withEndurance(const DirtbikeEnduranceSettings::Changes& changes) const;
    AviationOverlaySettings::Ptr withFourByFour(const FourByFourTiltSettings::Changes& changes) const;
    AviationOverlaySettings::Ptr withSlopeAngle(const SnowSlopeAngleSettings::Changes& changes) const;
    // The overlay the mount and calibration events of the four-by-four gauges are reported for.
    std::string fourByFourMountOverlayId() const;

    DesktopAnalytics& analytics_;
    AfterThisFrame afterThisFrame_;
    OverlayStates overlayUiStates_;
    std::optional<OverlayCategoryId> overlayCategoryFilter_;
    std::optional<std::string> leftPanelId_;
    std::optional<std::string> selectedOverlayId_;
    std::optional<std::string> rightPanelId_;
    std::optional<QString> videoPath_;
    int videoWidth_ = 1920;
    int videoHeight_ = 1080;
    int detectedRotation_ = 0;
    int userRotation_ = 0;
    std::optional<int> exportResolution_;
    bool exporting_ = false;
    double exportProgressValue_ = 0.0;
    QString exportStatus_;
    std::optional<QString> exportError_;
    std::optional<QString> exportFolder_;
    QStringList exportedFiles_;
    double playbackPositionMs_ = 0.0;
    AviationOverlaySettings::Ptr aviationSettings_ = std::make_shared<const AviationOverlaySettings>();
    NativeSphericalPreviewCalibration previewCalibration_;
};

// StudioState::applyAttitudeCalibration with the given settings, for work that holds the settings
// it started with (an export's frames).
TelemetrySnapshot applyAttitudeCalibration(const AviationOverlaySettings& settings, const TelemetrySnapshot& snapshot);

}  // namespace orvelle
