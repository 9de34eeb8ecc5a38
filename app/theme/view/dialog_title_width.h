#pragma once

class QDialog;

namespace orvelle {

// The studio's dialogs are small windows of their own, and their size came from their contents
// alone: a one-field dialog was so narrow that the window manager cut its title in the middle
// ("Renam... oject" under openbox). This gives `dialog` a minimum width at which its window title
// shows whole in a title bar beside the manager's icon and buttons, and never below the width of a
// short form; a wider layout keeps its own width. Call it once the dialog's contents are in place.
void fitDialogToTitle(QDialog* dialog);

}  // namespace orvelle
