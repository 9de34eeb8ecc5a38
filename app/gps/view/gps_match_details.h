#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "gps/model/gps_telemetry_match.h"

class QDialog;

namespace orvelle {

class ProjectState;

inline constexpr const char* kGpsMatchFoundTitle = "GPS match found";

// One match: the video's file name (two lines at most), the overlap with its coverage, and the
// video and GPS spans; framed as a card.
class MatchRow : public QFrame {
    Q_OBJECT

public:
    explicit MatchRow(const GpsTelemetryMatch& match, QWidget* parent = nullptr);
};

// What the "GPS match found" dialog shows: the caller's prompt, the GPS sources, the number of
// videos with the total overlap, for a single GPS source what of its track stays on the GPS lane,
// then the matches in a list of limited height. The project state is passed along, not read.
class GpsMatchDetails : public QWidget {
    Q_OBJECT

public:
    GpsMatchDetails(std::vector<GpsTelemetryMatch> matches, const QString& prompt, ProjectState* projectState,
                    QWidget* parent = nullptr);

private:
    std::vector<GpsTelemetryMatch> matches_;
    ProjectState* projectState_;
};

// Opens the window-modal "GPS match found" dialog over `context` with "Not now" and "Combine".
// `done` is called exactly once: true for "Combine", false for "Not now", Escape or closing the
// window. The dialog deletes itself when closed; the result lets callers (and tests) reach it
// meanwhile.
QDialog* showGpsMatchFoundDialog(QWidget* context, std::vector<GpsTelemetryMatch> matches, const QString& prompt,
                                 ProjectState* projectState, std::function<void(bool)> done);

}  // namespace orvelle
