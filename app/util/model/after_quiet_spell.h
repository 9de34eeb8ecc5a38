#pragma once

#include "util/model/after_this_frame.h"

namespace orvelle {

// Runs a task once the person has left the keyboard and pointer alone for `quietMs`: work that
// no gesture waits for, done ahead for a later one, so that it never lands inside the frame of a
// gesture in progress (a zero-delay timer would run it in the next frame, whatever that frame
// shows). Input seen meanwhile starts the wait again. UI thread only; nothing runs once
// `context` is gone.
AfterThisFrame afterQuietSpell(int quietMs);

}  // namespace orvelle
