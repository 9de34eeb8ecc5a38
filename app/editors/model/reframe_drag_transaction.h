#pragma once

#include <QPointer>

namespace orvelle {

class ProjectState;

// The edit transaction of one slider drag of the reframe controls, from the press of the thumb to
// its release, so the whole drag is one undo step. It closes only a transaction it opened itself,
// and closes that one when it is destroyed: controls that go away in mid-drag (clip deleted, panel
// closed, another clip at the playhead) never see the release, and an open transaction would fold
// every later edit into the drag's step.
class ReframeDragTransaction {
public:
    explicit ReframeDragTransaction(ProjectState& project);
    ~ReframeDragTransaction();
    ReframeDragTransaction(const ReframeDragTransaction&) = delete;
    ReframeDragTransaction& operator=(const ReframeDragTransaction&) = delete;

    // Opens a transaction unless one is open already (someone else's is theirs to close).
    void begin();
    void end();
    bool isOwned() const { return owned_; }

private:
    QPointer<ProjectState> project_;
    bool owned_ = false;
};

}  // namespace orvelle
