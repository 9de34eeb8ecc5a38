#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace orvelle {

class ProjectState;
class TimelinePanelState;

// The 32 px row above the timeline: the clip count and length, undo and redo, the split tool,
// the imports, recording and the zoom buttons. Buttons whose work belongs to other screens only
// say they were pressed.
class TimelineToolbar : public QWidget {
    Q_OBJECT

public:
    TimelineToolbar(ProjectState& project, TimelinePanelState& panel, QWidget* parent = nullptr);

    // "N clips · M:SS" for the video clip count and the timeline end.
    static QString summaryText(std::size_t videoClipCount, double endMs);

    QToolButton* button(const QString& toolTip) const;
    // Re-reads the project: summary and which buttons are enabled.
    void refresh();

signals:
    void splitToolRequested();
    void importGpsRequested();
    void importAudioRequested();
    void recordAudioRequested();

private:
    QToolButton* addButton(char16_t glyph, const QString& toolTip);

    ProjectState& project_;
    TimelinePanelState& panel_;
    QLabel* summary_ = nullptr;
    QToolButton* undo_ = nullptr;
    QToolButton* redo_ = nullptr;
    QToolButton* split_ = nullptr;
};

}  // namespace orvelle
