#include "updates/model/update_feature_gate.h"

namespace orvelle {

QFuture<bool> NoUpdateStatus::installUpdate() { return QtFuture::makeReadyFuture(false); }

}  // namespace orvelle
