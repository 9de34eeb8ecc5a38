#include "theme/view/dialog_title_width.h"

#include <QDialog>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLayout>

#include <algorithm>

namespace orvelle {

namespace {

// The narrowest a dialog with a field or a sentence is made: a project name of about thirty
// characters shows whole in its field.
constexpr int kFormMinWidth = 360;
// What a title bar holds beside its label: the window's icon and the minimise, maximise and close
// buttons with their gaps, at the sizes the common window managers draw them.
constexpr int kTitleBarButtonsRoom = 160;
// Title bars draw their label bold, seldom smaller than this.
constexpr int kTitleBarFontMinPixels = 13;

}  // namespace

void fitDialogToTitle(QDialog* dialog) {
    // The manager's own font is out of reach; the dialog's font in bold, never smaller than a
    // title bar's usual size, stands for it.
    QFont titleFont = dialog->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(std::max(QFontInfo(titleFont).pixelSize(), kTitleBarFontMinPixels));
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle()) + kTitleBarButtonsRoom;
    const int contentsWidth = dialog->layout() ? dialog->layout()->totalMinimumSize().width() : 0;
    dialog->setMinimumWidth(std::max({kFormMinWidth, titleWidth, contentsWidth}));
}

}  // namespace orvelle
