/*
 * Keeps no state between calls; distinct ids rest on QUuid's randomness.
 */
#include "core/new_id.h"

#include <QUuid>

namespace orvelle {

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

}  // namespace orvelle
