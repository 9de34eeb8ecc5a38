#pragma once

#include "account/model/billing_state.h"

namespace orvelle {

// The user's default browser through the desktop's URL handling (QDesktopServices::openUrl, no
// command interpreter), for http and https addresses only.
ExternalUrlOpener desktopBrowser();

}  // namespace orvelle
