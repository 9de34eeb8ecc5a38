#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

#include "project/model/project_library_state.h"
#include "project/model/saved_project_info.h"
#include "project/view/project_tile.h"

class QVBoxLayout;

namespace orvelle {

class TransientNotice;

// The modal list of saved projects: open one, or delete one after a question. Reads the shared
// library model and redraws when it changes. Open it with open(); the answer comes through
// projectChosen.
class ProjectLibraryDialog : public QDialog {
    Q_OBJECT

public:
    // `openProjectId` names the project the window holds: it is not deleted from here, since
    // its next save would bring it back.
    explicit ProjectLibraryDialog(ProjectLibraryState& library, QWidget* parent = nullptr,
                                  std::optional<std::string> openProjectId = std::nullopt);

    void done(int result) override;

signals:
    // Once, when the dialog closes: the entry whose "Open" was pressed, or none.
    void projectChosen(std::optional<orvelle::SavedProjectInfo> project);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildBody();
    QWidget* messageState(char16_t glyph, const QString& title, const QString& text);
    // Why `info` is not deleted from here (it is the window's own project), or none.
    std::optional<QString> keptBecause(const SavedProjectInfo& info) const;
    void askToDelete(const SavedProjectInfo& info);

    ProjectLibraryState& library_;
    QVBoxLayout* bodyLayout_ = nullptr;
    TransientNotice* notice_ = nullptr;
    std::optional<SavedProjectInfo> chosen_;
    std::optional<std::string> openProjectId_;
    bool refreshAsked_ = false;
    bool closed_ = false;
};

}  // namespace orvelle
