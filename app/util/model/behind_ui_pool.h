#pragma once

class QThreadPool;

namespace orvelle {

// The threads for work that follows a frame rather than holds it (previews drawn after the pane
// that shows them, the web service's security context read while the studio starts): one fewer than the cores the program may use (one on a single core),
// each task run niced, so on a machine of two cores the UI thread keeps a core of its own. The
// pool belongs to the application and ends with it. UI thread only; its tasks run on its threads.
QThreadPool& behindUiPool();

// Lowers the calling thread below the UI thread (nice 10). On Linux a thread's nice value is its
// own, so only the pool's threads are slowed; raising it again would need privileges, hence the
// pool of their own.
void niceThisThread();

}  // namespace orvelle
