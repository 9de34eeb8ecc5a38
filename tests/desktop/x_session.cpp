#include "desktop/x_session.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include <sys/prctl.h>
#include <unistd.h>

#include "support/process_support.h"

#include "support/event_loop.h"

namespace orvelle::testing {

namespace {

// Writes what a client of the server needs (display, authority file, the holder's pid) once the
// server accepts clients, then holds the server open until it is killed: xvfb-run ends the
// server when its command ends. It also watches the test's process: a test that ends without its
// session's teardown (a crash, a kill) must not leave the holder or the server behind, holding
// the test's output open for whoever waits on it.
const char* const kHolderScript = R"(
info="$1"
watched="$2"
printf '%s\n%s\n%s\n' "$DISPLAY" "$XAUTHORITY" "$$" > "$info.tmp" && mv "$info.tmp" "$info"
while kill -0 "$watched" 2>/dev/null; do sleep 1; done
server=$(cat "/tmp/.X${DISPLAY#:}-lock" 2>/dev/null)
[ -n "$server" ] && kill $server 2>/dev/null
exit 0
)";

QString windowTitle(Display* display, Window window) {
    XTextProperty property{};
    QString title;
    if (XGetWMName(display, window, &property) && property.value) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(property.value), int(property.nitems));
        XFree(property.value);
    }
    return title;
}

// Windows come and go while the session looks at them (a dialog closing between the listing of
// the tree and the question about one of its windows): such a window is passed over. Xlib's own
// handler would end the test program on the first of these errors.
int passOverVanishedWindows(Display*, XErrorEvent* error) {
    if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch) {
        char text[256] = {};
        XGetErrorText(error->display, error->error_code, text, sizeof text);
        std::fprintf(stderr, "X error in the test session: %s (request %d)\n", text, int(error->request_code));
    }
    return 0;
}

}  // namespace

XSession::XSession(WindowManager manager, QSize screen) : screen_(screen) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) {
        failure_ = QStringLiteral("xvfb-run is missing (scripts/bootstrap installs it)");
        return;
    }
    // A free display number: another test (or another checkout's tests) may take the same one at
    // the same moment, so a server that fails to start is tried again on the next number.
    int number = firstFreeDisplayToTry();
    for (int attempt = 0; attempt < 20 && !started(); ++attempt, ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
        startServer(number);
    }
    if (!started()) {
        if (failure_.isEmpty()) failure_ = QStringLiteral("no X server could be started");
        return;
    }
    if (manager == WindowManager::openbox) {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            failure_ = QStringLiteral("openbox is missing (scripts/bootstrap installs it)");
            XCloseDisplay(display_);
            display_ = nullptr;
            return;
        }
        manager_ = std::make_unique<QProcess>();
        manager_->setProcessEnvironment(environment());
        manager_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        manager_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!waitForManager()) {
            failure_ = QStringLiteral("openbox did not take the screen");
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
}

XSession::~XSession() {
    if (display_) XCloseDisplay(display_);
    if (manager_) {
        manager_->terminate();
        manager_->waitForFinished(10000);
    }
    // The server's own pid, from its lock file, read while the server still holds it.
    pid_t serverPid = 0;
    if (displayName_.startsWith(QLatin1Char(':'))) {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(displayName_.mid(1)));
        if (lock.open(QIODevice::ReadOnly)) serverPid = static_cast<pid_t>(lock.readAll().trimmed().toInt());
    }
    if (!holderPid_.isEmpty()) ::kill(holderPid_.toInt(), SIGTERM);
    if (server_) server_->waitForFinished(20000);
    // xvfb-run stopped before its clean-up (killed with this process's teardown) leaves the server
    // running for good.
    if (serverPid > 0 && ::kill(serverPid, 0) == 0) ::kill(serverPid, SIGTERM);
}

bool XSession::startServer(int number) {
    static QTemporaryDir infoFolder;
    const QString info = infoFolder.filePath(QStringLiteral("display-%1").arg(number));
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ends with this process, and its exit handler takes the X server with it.
    server_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server_->start(QStringLiteral("xvfb-run"),
                   {QStringLiteral("-n"), QString::number(number), QStringLiteral("-s"),
                    QStringLiteral("-screen 0 %1x%2x24 -nolisten tcp").arg(screen_.width()).arg(screen_.height()),
                    QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kHolderScript),
                    QStringLiteral("holder"), info, QString::number(QCoreApplication::applicationPid())});
    waitUntil([&] { return QFile::exists(info) || server_->state() == QProcess::NotRunning; }, 60000);
    QFile file(info);
    if (!file.open(QIODevice::ReadOnly)) {
        server_->waitForFinished(5000);
        return false;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 3) return false;
    displayName_ = lines[0];
    authority_ = lines[1];
    holderPid_ = lines[2];
    qputenv("XAUTHORITY", authority_.toLocal8Bit());
    XSetErrorHandler(passOverVanishedWindows);
    // A server that signalled it is ready can still turn its first client away while a loaded
    // machine starts it: asked again until it answers or the wait runs out.
    waitUntil(
        [&] {
            display_ = XOpenDisplay(displayName_.toLocal8Bit().constData());
            if (!display_) QThread::msleep(20);
            return display_ != nullptr || server_->state() == QProcess::NotRunning;
        },
        20000);
    if (!display_) failure_ = QStringLiteral("the X server %1 took no client").arg(displayName_);
    return display_ != nullptr;
}

bool XSession::waitForManager() {
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    return waitUntil(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False,
                                                  XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
                               count == 1;
            if (data) XFree(data);
            return found;
        },
        30000);
}

QProcessEnvironment XSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), displayName_);
    environment.insert(QStringLiteral("XAUTHORITY"), authority_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QImage XSession::screenshot() {
    const Window root = DefaultRootWindow(display_);
    XImage* grab = XGetImage(display_, root, 0, 0, unsigned(screen_.width()), unsigned(screen_.height()), AllPlanes,
                             ZPixmap);
    if (!grab) return {};
    QImage shot(screen_, QImage::Format_RGB32);
    for (int y = 0; y < screen_.height(); ++y) {
        const auto* from = reinterpret_cast<const uchar*>(grab->data + y * grab->bytes_per_line);
        memcpy(shot.scanLine(y), from, size_t(screen_.width()) * 4);
    }
    XDestroyImage(grab);
    return shot;
}

std::optional<ShownWindow> XSession::windowTitled(const QString& title) {
    for (const ShownWindow& shown : windows()) {
        if (shown.title == title) return shown;
    }
    return std::nullopt;
}

std::vector<ShownWindow> XSession::windows() {
    std::vector<ShownWindow> shown;
    const Window root = DefaultRootWindow(display_);
    // Clients sit on the root (no manager) or inside the manager's frames: two levels down.
    std::function<void(Window, int)> walk = [&](Window parent, int depth) {
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, parent, &rootReturn, &parentReturn, &children, &count)) return;
        for (unsigned int index = 0; index < count; ++index) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[index], &attributes) ||
                attributes.map_state != IsViewable) {
                continue;
            }
            const QString title = windowTitle(display_, children[index]);
            if (!title.isEmpty()) {
                int x = 0, y = 0;
                Window child = 0;
                if (!XTranslateCoordinates(display_, children[index], root, 0, 0, &x, &y, &child)) continue;
                shown.push_back({children[index], title, QRect(x, y, attributes.width, attributes.height)});
            } else if (depth < 2) {
                walk(children[index], depth + 1);
            }
        }
        if (children) XFree(children);
    };
    walk(root, 0);
    return shown;
}

std::vector<QRect> XSession::popupRects() {
    std::vector<QRect> shown;
    const Window root = DefaultRootWindow(display_);
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root, &rootReturn, &parentReturn, &children, &count)) return shown;
    for (unsigned int index = 0; index < count; ++index) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[index], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable) {
            shown.emplace_back(attributes.x, attributes.y, attributes.width, attributes.height);
        }
    }
    if (children) XFree(children);
    return shown;
}

bool XSession::hasFocus(unsigned long window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const Window root = DefaultRootWindow(display_);
    for (int depth = 0; focus && focus != PointerRoot && focus != root && depth < 16; ++depth) {
        if (focus == window) return true;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, focus, &rootReturn, &parent, &children, &count)) return false;
        if (children) XFree(children);
        focus = parent;
    }
    return false;
}

void XSession::sync() {
    XSync(display_, False);
}

void XSession::moveTo(QPoint at) {
    XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
    sync();
}

void XSession::press() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    sync();
}

void XSession::release() {
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    sync();
}

void XSession::click(QPoint at) {
    moveTo(at);
    press();
    release();
}

void XSession::rightClick(QPoint at) {
    moveTo(at);
    XTestFakeButtonEvent(display_, 3, True, CurrentTime);
    sync();
    XTestFakeButtonEvent(display_, 3, False, CurrentTime);
    sync();
}

void XSession::drag(QPoint from, QPoint to, int steps) {
    moveTo(from);
    press();
    // A few small steps first, past the drag distance of the program under the pointer, then the
    // way across.
    for (int step = 1; step <= 3; ++step) moveTo(from + QPoint(4 * step, 4 * step));
    const QPoint start = from + QPoint(12, 12);
    for (int step = 1; step <= steps; ++step) {
        moveTo(start + (to - start) * step / steps);
    }
    release();
}

void XSession::keyByKeysym(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
    std::vector<KeyCode> held;
    for (const unsigned long modifier : modifiers) {
        held.push_back(XKeysymToKeycode(display_, modifier));
        XTestFakeKeyEvent(display_, held.back(), True, CurrentTime);
    }
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    sync();
}

void XSession::key(const char* name, const std::vector<const char*>& modifiers) {
    std::vector<unsigned long> held;
    for (const char* modifier : modifiers) held.push_back(XStringToKeysym(modifier));
    keyByKeysym(XStringToKeysym(name), held);
}

void XSession::closeWindow(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
}

void XSession::type(const QString& text) {
    for (const QChar character : text) {
        // Latin-1 characters are their own key symbols.
        const unsigned long keysym = character.unicode();
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
        keyByKeysym(keysym, shifted ? std::vector<unsigned long>{XK_Shift_L} : std::vector<unsigned long>{});
    }
}

}  // namespace orvelle::testing
