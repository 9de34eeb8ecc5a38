/*
 * Finds a DRM card whose vertical blank can pace the render loop. SelectVBlankOutput lists the
 * cards and hands them to ChooseVBlankSource with an opener that probes each one through
 * DrmVBlankSource::Open. The probe and the later waits share WaitDrmVBlank, differing in the
 * number of blanks they wait for. A null result means no card answered.
 */
#include "compositor/vblank_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <xf86drm.h>

#include <algorithm>
#include <cerrno>

namespace orvelle::runner {

namespace {

// Far beyond any machine; bounds what a misbehaving library count could make us allocate.
constexpr int kMaxDrmDevices = 64;

// `sequence` counts blanks from now: 0 asks for the current count, 1 waits for the next blank. The
// type carries no pipe bits, which selects the first pipe.
bool WaitDrmVBlank(int fd, unsigned int sequence) {
    drmVBlank request{};
    request.request.type = DRM_VBLANK_RELATIVE;
    request.request.sequence = sequence;
    int result = 0;
    // A signal can interrupt the wait without the card having failed, so it is tried again; other
    // errors end the loop.
    do {
        result = drmWaitVBlank(fd, &request);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

std::unique_ptr<DrmVBlankSource> DrmVBlankSource::Open(const std::string& deviceFile) {
    if (deviceFile.empty()) {
        return nullptr;
    }
    const int fd = open(deviceFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // A relative wait of 0 returns the current count at once, or fails without a lit pipe.
    if (!WaitDrmVBlank(fd, 0)) {
        close(fd);
        return nullptr;
    }
    // The object owns the descriptor from here and closes it in its destructor; the failed probe
    // above had to close it itself.
    return std::unique_ptr<DrmVBlankSource>(new DrmVBlankSource(fd));
}

DrmVBlankSource::~DrmVBlankSource() {
    close(fd_);
}

bool DrmVBlankSource::WaitForVBlank() {
    return WaitDrmVBlank(fd_, 1);
}

std::vector<std::string> ListDrmCards() {
    // With no array the library just counts the devices, which sizes the array for the second
    // call.
    const int reported = drmGetDevices2(0, nullptr, 0);
    if (reported <= 0) {
        return {};
    }
    std::vector<drmDevicePtr> devices(static_cast<std::size_t>(std::min(reported, kMaxDrmDevices)), nullptr);
    // The count can change between the two calls or exceed the array, so it is capped to the slots
    // that exist. A negative error code passes through and skips both the loop and the free.
    const int filled =
        std::min(drmGetDevices2(0, devices.data(), static_cast<int>(devices.size())), static_cast<int>(devices.size()));
    std::vector<std::string> cards;
    for (int index = 0; index < filled; ++index) {
        const drmDevicePtr device = devices[static_cast<std::size_t>(index)];
        // available_nodes has one bit per node type; a device without a primary node is left out.
        if (device != nullptr && (device->available_nodes & (1 << DRM_NODE_PRIMARY)) != 0 &&
            device->nodes[DRM_NODE_PRIMARY] != nullptr) {
            cards.emplace_back(device->nodes[DRM_NODE_PRIMARY]);
        }
    }
    // The paths were copied into strings above, because this frees the memory they pointed to.
    if (filled > 0) {
        drmFreeDevices(devices.data(), filled);
    }
    return cards;
}

std::unique_ptr<VBlankSource> ChooseVBlankSource(const std::string& renderDeviceFile,
                                                 const std::vector<std::string>& cards, const VBlankOpener& open,
                                                 const std::function<void(std::string_view)>& log) {
    if (!renderDeviceFile.empty()) {
        if (std::unique_ptr<VBlankSource> source = open(renderDeviceFile)) {
            log("session: render loop vblank-locked (render adapter)");
            return source;
        }
    }
    for (const std::string& card : cards) {
        // This card has already failed to answer above, so it is not opened a second time.
        if (card == renderDeviceFile) {
            continue;
        }
        if (std::unique_ptr<VBlankSource> source = open(card)) {
            log("session: render loop vblank-locked (display adapter)");
            return source;
        }
    }
    log("session: no vblank source; render loop on 60 Hz timer");
    return nullptr;
}

std::unique_ptr<VBlankSource> SelectVBlankOutput(const std::string& renderDeviceFile,
                                                 const std::function<void(std::string_view)>& log) {
    return ChooseVBlankSource(
        renderDeviceFile, ListDrmCards(),
        [](const std::string& file) { return std::unique_ptr<VBlankSource>(DrmVBlankSource::Open(file)); }, log);
}

}  // namespace orvelle::runner
