#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/render_loop.h"

// The display output whose vertical blank paces a session's render loop: the vblank counter of a
// DRM card, preferably the one the session's EGL device renders on. The software rasteriser has no
// card, and a card without a lit display does not answer; the loop then runs on its timer.

namespace orvelle::runner {

// Waits on the vertical blank of a DRM card's first display pipe.
class DrmVBlankSource final : public VBlankSource {
public:
    // The card at `deviceFile` when its vblank counter answers; nothing otherwise.
    static std::unique_ptr<DrmVBlankSource> Open(const std::string& deviceFile);
    ~DrmVBlankSource() override;

    DrmVBlankSource(const DrmVBlankSource&) = delete;
    DrmVBlankSource& operator=(const DrmVBlankSource&) = delete;

    bool WaitForVBlank() override;

private:
    explicit DrmVBlankSource(int fd) : fd_(fd) {}

    int fd_;
};

// The primary nodes ("/dev/dri/card0"...) of the system's DRM devices; at most 64 devices are
// looked at, whatever count the library reports.
std::vector<std::string> ListDrmCards();

using VBlankOpener = std::function<std::unique_ptr<VBlankSource>(const std::string& deviceFile)>;

// The card the session renders on when it answers ("(render adapter)"), else the first listed card
// that answers ("(display adapter)"), else nothing (the timer). Logs the one line that says which.
std::unique_ptr<VBlankSource> ChooseVBlankSource(const std::string& renderDeviceFile,
                                                 const std::vector<std::string>& cards, const VBlankOpener& open,
                                                 const std::function<void(std::string_view)>& log);

// ChooseVBlankSource over the system's cards.
std::unique_ptr<VBlankSource> SelectVBlankOutput(const std::string& renderDeviceFile,
                                                 const std::function<void(std::string_view)>& log);

}  // namespace orvelle::runner
