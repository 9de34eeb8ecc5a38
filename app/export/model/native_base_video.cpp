/*
 * Words the refusal of a 360 clip that has no renderer, using just the file name so the message
 * stays short and shows no folders.
 */
#include "export/model/native_base_video.h"

#include "core/path_names.h"

namespace orvelle {

QString nativeBaseVideoUnavailableMessage(const std::string& sourcePath) {
    return QStringLiteral("This 360 recording cannot be exported yet: ") +
           QString::fromStdString(fileNameFromPath(sourcePath));
}

NativeBaseVideoUnavailable::NativeBaseVideoUnavailable(const std::string& sourcePath)
    : std::runtime_error(nativeBaseVideoUnavailableMessage(sourcePath).toStdString()) {}

}  // namespace orvelle
