#pragma once

#include <QDialog>
#include <QString>

#include <set>
#include <string>
#include <vector>

#include "project/model/missing_media.h"
#include "project/model/project.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvelle {

// The relink dialog: lists the media a project cannot find (or, from the export, the sources it
// could not read) and lets the user point each at its file again, one by one or from a folder.
// Works on its own copy of the project; a click outside does not close it. Open it with open()
// and take the answer from finishedWithProject.
class MissingMediaDialog : public QDialog {
    Q_OBJECT

public:
    MissingMediaDialog(Project::Ptr project, std::set<std::string> unreadableSourcePaths, QWidget* parent = nullptr);

    const MissingMediaDialogState& state() const { return state_; }
    const std::vector<MissingMediaItem>& rows() const { return rows_; }

    // The main button: link from a folder or the first row while rows remain, else close with
    // the relinked project.
    void linkMedia();
    // Links one row by file choice.
    void linkItem(int row);

    void done(int result) override;

signals:
    // Once, when the dialog closes: the relinked project, or null when cancelled.
    void finishedWithProject(orvelle::Project::Ptr project);

private:
    void linkFromFolder();
    void linkFolder(const QString& folder);
    void relinkChosenFile(const MissingMediaItem& item, const QString& path);
    void rebuildRows();

    MissingMediaDialogState state_;
    std::vector<MissingMediaItem> rows_;
    bool closed_ = false;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* countsLabel_ = nullptr;
    QCheckBox* folderBox_ = nullptr;
    QPushButton* mainButton_ = nullptr;
};

}  // namespace orvelle
