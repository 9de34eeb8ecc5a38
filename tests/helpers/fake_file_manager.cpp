// A file manager's part in a drag, for the desktop run: a small window at a given place that
// shows one file, and that drags the file's URL into whatever window the pointer is released
// over, through the X drag protocol (XDND), as a desktop file manager does. The pointer itself is
// the test's: it presses on this window and moves with the button held; this program only
// answers the pointer as a drag source.
//
// Usage: fake_file_manager <x> <y> <file>
// Prints "ready" once the window is shown, then one line per finished drag: "dropped <action>"
// when the target took the file, "refused" when it did not, "cancelled" when the button came up
// over no drop target.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSide = 160;
constexpr long kProtocolVersion = 5;

struct Atoms {
    Atom aware, selection, enter, position, status, leave, drop, finished, actionCopy, uriList, textPlain,
        typeList;
};

Atoms internAtoms(Display* display) {
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    return {atom("XdndAware"),    atom("XdndSelection"),  atom("XdndEnter"),      atom("XdndPosition"),
            atom("XdndStatus"),   atom("XdndLeave"),      atom("XdndDrop"),       atom("XdndFinished"),
            atom("XdndActionCopy"), atom("text/uri-list"), atom("text/plain"),    atom("XdndTypeList")};
}

// The XDND version a window speaks, 0 when it takes no drops.
long awareVersion(Display* display, const Atoms& atoms, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &left,
                           &data) != Success ||
        !data) {
        return 0;
    }
    const long version = count > 0 ? static_cast<long>(*reinterpret_cast<unsigned long*>(data)) : 0;
    XFree(data);
    return version;
}

// The drop-aware window under the root position: the path from the root down, first aware wins.
Window targetAt(Display* display, const Atoms& atoms, Window root, Window self, int x, int y, long* version) {
    Window from = root;
    Window at = root;
    int localX = x, localY = y;
    for (int depth = 0; depth < 16; ++depth) {
        Window child = None;
        int childX = 0, childY = 0;
        if (!XTranslateCoordinates(display, from, at, localX, localY, &childX, &childY, &child)) {
            return None;
        }
        if (at != root && at != self) {
            if (const long found = awareVersion(display, atoms, at)) {
                *version = found;
                return at;
            }
        }
        if (child == None) {
            return None;
        }
        from = at;
        localX = childX;
        localY = childY;
        at = child;
    }
    return None;
}

void sendMessage(Display* display, Window target, Atom type, const long (&data)[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int index = 0; index < 5; ++index) event.xclient.data.l[index] = data[index];
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class DragSource {
public:
    DragSource(Display* display, Window self, std::string uri)
        : display_(display), self_(self), root_(DefaultRootWindow(display)), atoms_(internAtoms(display)),
          uri_(std::move(uri)) {}

    void press(Time time) {
        XSetSelectionOwner(display_, atoms_.selection, self_, time);
        XGrabPointer(display_, self_, False, PointerMotionMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                     None, None, time);
        dragging_ = true;
        target_ = None;
        accepted_ = false;
        awaitingStatus_ = false;
        released_ = false;
    }

    void motion(int x, int y, Time time) {
        if (!dragging_) return;
        x_ = x;
        y_ = y;
        time_ = time;
        long version = 0;
        const Window under = targetAt(display_, atoms_, root_, self_, x, y, &version);
        if (under != target_) {
            if (target_ != None) sendMessage(display_, target_, atoms_.leave, {long(self_), 0, 0, 0, 0});
            target_ = under;
            accepted_ = false;
            awaitingStatus_ = false;
            if (target_ != None) {
                version_ = std::min(version, kProtocolVersion);
                sendMessage(display_, target_, atoms_.enter,
                            {long(self_), version_ << 24, long(atoms_.uriList), long(atoms_.textPlain), 0});
            }
        }
        sendPositionWhenFree();
    }

    void release(int x, int y, Time time) {
        if (!dragging_) return;
        motion(x, y, time);
        released_ = true;
        finishWhenAnswered();
    }

    void status(const XClientMessageEvent& message) {
        if (!dragging_ || Window(message.data.l[0]) != target_) return;
        awaitingStatus_ = false;
        accepted_ = (message.data.l[1] & 1) != 0;
        if (sentX_ != x_ || sentY_ != y_) {
            sendPositionWhenFree();  // the pointer moved on while the target answered
            return;
        }
        finishWhenAnswered();
    }

    void finished(const XClientMessageEvent& message) {
        if (!dropped_ || Window(message.data.l[0]) != target_) return;
        dropped_ = false;
        const bool taken = version_ < 5 || (message.data.l[1] & 1) != 0;
        say(taken ? "dropped copy" : "refused");
        target_ = None;
    }

    void selectionRequest(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = request.display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == atoms_.uriList || request.target == atoms_.textPlain) {
            const Atom property = request.property != None ? request.property : request.target;
            const std::string text = uri_ + "\r\n";
            XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
            reply.xselection.property = property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

private:
    // The protocol allows one position in flight: the next one goes when the status comes.
    void sendPositionWhenFree() {
        if (target_ == None || awaitingStatus_) return;
        sentX_ = x_;
        sentY_ = y_;
        awaitingStatus_ = true;
        sendMessage(display_, target_, atoms_.position,
                    {long(self_), 0, (long(x_) << 16) | long(y_), long(time_), long(atoms_.actionCopy)});
    }

    // At the release, the drop waits for the target's answer to the last position.
    void finishWhenAnswered() {
        if (!released_ || awaitingStatus_) return;
        XUngrabPointer(display_, time_);
        dragging_ = false;
        released_ = false;
        if (target_ == None) {
            say("cancelled");
            return;
        }
        if (!accepted_) {
            sendMessage(display_, target_, atoms_.leave, {long(self_), 0, 0, 0, 0});
            target_ = None;
            say("refused");
            return;
        }
        dropped_ = true;
        sendMessage(display_, target_, atoms_.drop, {long(self_), 0, long(time_), 0, 0});
    }

    Display* display_;
    Window self_;
    Window root_;
    Atoms atoms_;
    std::string uri_;
    bool dragging_ = false;
    bool released_ = false;
    bool accepted_ = false;
    bool awaitingStatus_ = false;
    bool dropped_ = false;
    Window target_ = None;
    long version_ = kProtocolVersion;
    int x_ = 0, y_ = 0, sentX_ = -1, sentY_ = -1;
    Time time_ = CurrentTime;
};

// Percent-encodes what a file URL cannot carry as it is.
std::string fileUri(const char* path) {
    std::string uri = "file://";
    for (const char* at = path; *at; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fake_file_manager <x> <y> <file>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "fake_file_manager: no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    // Placed exactly where asked, with or without a window manager.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x2E7D32;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            VisibilityChangeMask | StructureNotifyMask;
    const Window self = XCreateWindow(display, RootWindow(display, screen), std::atoi(argv[1]), std::atoi(argv[2]),
                                      kSide, kSide, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, self, "Files");
    XMapRaised(display, self);
    const GC pen = XCreateGC(display, self, 0, nullptr);
    XSetForeground(display, pen, WhitePixel(display, screen));
    const char* name = std::strrchr(argv[3], '/') ? std::strrchr(argv[3], '/') + 1 : argv[3];

    const Atoms atoms = internAtoms(display);
    DragSource source(display, self, fileUri(argv[3]));
    bool announced = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case Expose:
            XFillRectangle(display, self, pen, 40, 30, 80, 70);
            XDrawString(display, self, pen, 10, 130, name, int(std::strlen(name)));
            XFlush(display);
            if (!announced) {
                announced = true;
                say("ready");
            }
            break;
        case VisibilityNotify:
            // The studio's window may be raised over this one: a file manager stays in sight.
            if (event.xvisibility.state != VisibilityUnobscured) XRaiseWindow(display, self);
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1) source.press(event.xbutton.time);
            break;
        case MotionNotify:
            source.motion(event.xmotion.x_root, event.xmotion.y_root, event.xmotion.time);
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1)
                source.release(event.xbutton.x_root, event.xbutton.y_root, event.xbutton.time);
            break;
        case ClientMessage:
            if (event.xclient.message_type == atoms.status) source.status(event.xclient);
            if (event.xclient.message_type == atoms.finished) source.finished(event.xclient);
            break;
        case SelectionRequest:
            source.selectionRequest(event.xselectionrequest);
            break;
        default:
            break;
        }
    }
}
