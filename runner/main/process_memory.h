#pragma once

// How the program's allocator treats large blocks. Decoded pictures are megabytes each and are
// allocated and freed all through playback. glibc raises its mapping threshold each time such a
// block is freed, so later pictures come from the heap, which keeps freed space: the program grew
// by megabytes per clip played although nothing leaked. A fixed threshold keeps every block of a
// picture's size in a mapping of its own, given back to the system when it is freed.

namespace orvelle::runner {

// Called first thing in main, before any thread starts.
void KeepLargeBlocksMapped();

}  // namespace orvelle::runner
