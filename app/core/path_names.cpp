#include "core/path_names.h"

namespace orvelle {

std::string fileNameFromPath(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string fileStemFromPath(std::string_view path) {
    std::string name = fileNameFromPath(path);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot >= 1) {
        name.resize(dot);
    }
    return name;
}

std::string fileExtensionLabel(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == path.size() - 1) {
        return "unknown";
    }
    return path.mid(dot + 1).toLower().toStdString();
}

}  // namespace orvelle
