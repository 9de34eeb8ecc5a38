#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

typedef struct _XDisplay Display;

namespace orvelle::testing {

enum class WindowManager { openbox, none };

// A top-level window a person sees: its title and where it lies on the screen (the client area,
// without the manager's frame).
struct ShownWindow {
    unsigned long id = 0;
    QString title;
    QRect rect;
};

// A private X server (xvfb-run on a free display) with or without a window manager, and a
// person's hands on it: the pointer and the keyboard through XTest, the eyes through screen grabs.
// Nothing here knows the program under test; it only sees windows and pixels.
class XSession {
public:
    XSession(WindowManager manager, QSize screen);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool started() const { return display_ != nullptr; }
    QString failure() const { return failure_; }
    // The environment a program started on this server gets: DISPLAY and XAUTHORITY set, the xcb
    // platform chosen.
    QProcessEnvironment environment() const;
    QSize screenSize() const { return screen_; }

    QImage screenshot();
    std::vector<ShownWindow> windows();
    // The shown window with this title; none when no such window shows.
    std::optional<ShownWindow> windowTitled(const QString& title);
    // Where the shown windows that no manager frames lie: a program's popup menus and tooltips,
    // which open above or below the pointer as the screen has room.
    std::vector<QRect> popupRects();

    // Whether the keyboard's focus is in this window (or a window inside it).
    bool hasFocus(unsigned long window);

    // The pointer, in screen coordinates. `drag` holds the button across `steps` motion steps, as
    // a hand does.
    void moveTo(QPoint at);
    void press();
    void release();
    void click(QPoint at);
    // The secondary button's press and release, where a context menu opens.
    void rightClick(QPoint at);
    void drag(QPoint from, QPoint to, int steps = 12);
    // Keys by X key name ("Return", "space", "z"), with modifier names held around them
    // ("Control_L", "Shift_L").
    void key(const char* name, const std::vector<const char*>& modifiers = {});
    // Asks a window to close as the manager's close button (or a desktop without one) does: the
    // WM_DELETE_WINDOW request.
    void closeWindow(unsigned long window);
    // Types `text` key by key, with Shift where the character needs it.
    void type(const QString& text);

private:
    bool startServer(int number);
    bool waitForManager();
    void keyByKeysym(unsigned long keysym, const std::vector<unsigned long>& modifiers);
    void sync();

    QSize screen_;
    QString displayName_;
    QString authority_;
    QString failure_;
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> manager_;
    QString holderPid_;
    Display* display_ = nullptr;
};

}  // namespace orvelle::testing
