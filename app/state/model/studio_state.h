#pragma once

#include <functional>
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

namespace orvelle {

class DesktopAnalytics;
struct TelemetrySnapshot;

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
    const AviationOverlaySettings& aviationSettings() const { return aviationSettings_; }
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
    void setOverlayGeometry(const std::string& overlayId, QPointF offset, QSizeF size);
    // The event of a finished resize or move, sent on the next event-loop turn.
    void logOverlayResized(const std::string& overlayId);
    void logOverlayMoved(const std::string& overlayId);
    // Opens the side panel of the overlay's kind with the overlay selected.
    void focusOverlayFromWorkspace(const std::string& overlayId);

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
    void setOverlayCategory(std::optional<OverlayCategoryId> category);
    // The overlays of the filtered category, or every non-text overlay without a filter.
    std::vector<OverlayDefinition> visibleOverlayDefinitions() const;

    // --- video ----------------------------------------------------------------------------------
    void selectVideo(const QString& path);
    // The workspace's own record of the file it plays; no event, no notification.
    void setLoadedVideoPath(const std::optional<QString>& path);
    void closeVideo();
    void setVideoSize(int widthPx, int heightPx);
    // The size and rotations of the media the workspace loaded; notifies only for a size change.
    void applyVideoInfo(int widthPx, int heightPx, int containerRotationDeg, int userRotationDeg);
    void setDetectedRotation(int degrees);
    void setUserRotation(int degrees);
    void rotateBy90();
    // Stored when it moved by 1 ms or more; no notification.
    void setSourcePositionMs(double ms);
    int videoRotation() const;  // detected + user, 0..359
    bool isQuarterTurn() const;
    int displayVideoWidth() const;
    int displayVideoHeight() const;
    // The lower-case text after the last '.', or "unknown".
    static std::string fileExtensionLabel(const QString& path);

    // --- export status --------------------------------------------------------------------------
    void beginExportStatus(const QString& statusText);
    void setExportPhase(const QString& statusText, double progress);
    void completeExportStatus(const QStringList& files, const QString& folder);
    void cancelExportStatus();
    void failExportStatus(const QString& message);
    // Logs and notifies even when the value does not change.
    void setExportResolution(std::optional<int> heightLines);

    // --- 360 preview calibration ----------------------------------------------------------------
    // Stores the calibration clamped to the realtime limits, when it differs from the stored one.
    void clampNativeCalibration(const NativeSphericalPreviewCalibration& calibration);
    void resetInsta360RealtimeCalibration();

signals:
    void changed();

private:
    OverlayUiState* mutableOverlayState(std::string_view overlayId);
    std::vector<OverlayDefinition> overlaysWhere(const std::function<bool(const OverlayUiState&)>& keep) const;
    void openRightPanel(const std::string& panelId, const char* openedEvent, const Json& properties);
    void logOverlayLater(const std::string& eventName, const std::string& overlayId, const Json& properties);

    DesktopAnalytics& analytics_;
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
    AviationOverlaySettings aviationSettings_;
    NativeSphericalPreviewCalibration previewCalibration_;
};

}  // namespace orvelle
