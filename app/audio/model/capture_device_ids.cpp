/*
 * Builds the ids in one pass over the listing, counting how often each pair of host API and name
 * has come up and remembering the ids already given out.
 */
#include "audio/model/capture_device_ids.h"

#include <map>
#include <set>

namespace orvelle {

std::vector<AudioInputDevice> captureDevicesWithIds(const std::vector<CaptureDeviceName>& names) {
    std::map<QString, int> occurrences;
    std::set<QString> used;
    std::vector<AudioInputDevice> devices;
    devices.reserve(names.size());
    for (const CaptureDeviceName& device : names) {
        const QString prefix = device.hostApi + QLatin1Char('/');
        int& occurrence = occurrences[prefix + device.name];
        QString label;
        // A device whose own name already ends in " #2" cannot take another one's id.
        do {
            // For "Mic", "Mic #2", "Mic" under one host API, the third finds "Mic #2" taken and
            // becomes "Mic #3".
            ++occurrence;
            label = occurrence == 1 ? device.name : device.name + QStringLiteral(" #") + QString::number(occurrence);
        } while (used.count(prefix + label) > 0);
        used.insert(prefix + label);
        devices.push_back({prefix + label, label});
    }
    return devices;
}

}  // namespace orvelle
