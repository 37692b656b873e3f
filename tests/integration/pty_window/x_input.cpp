/*
 * Wraps one Xlib display connection and injects pointer and key events through XTest, syncing
 * after each action so the server has handled them before the call returns.
 */
#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
Display *Dpy(void *AHandle)
{
    return static_cast<Display *>(AHandle);
}
} // namespace

// With a null name, XOpenDisplay uses the DISPLAY environment variable; on failure FDisplay stays
// null, which bValid reports.
TXInput::TXInput() : FDisplay(XOpenDisplay(nullptr)) {}

TXInput::~TXInput()
{
    if (FDisplay)
        XCloseDisplay(Dpy(FDisplay));
}

void TXInput::Flush()
{
    // False keeps queued events rather than discarding them.
    XSync(Dpy(FDisplay), False);
}

void TXInput::MoveTo(int AiX, int AiY)
{
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(Dpy(FDisplay), -1, AiX, AiY, CurrentTime);
    Flush();
}

void TXInput::Click(int AiButton)
{
    XTestFakeButtonEvent(Dpy(FDisplay), unsigned(AiButton), True, CurrentTime);
    XTestFakeButtonEvent(Dpy(FDisplay), unsigned(AiButton), False, CurrentTime);
    Flush();
}

void TXInput::Key(const char *AsKeyName, const char *AsModifier)
{
    Display *dpy = Dpy(FDisplay);
    const KeyCode modifier = AsModifier ? XKeysymToKeycode(dpy, XStringToKeysym(AsModifier)) : 0;
    const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(AsKeyName));
    // The modifier goes down before the key and up after it, so it is held during the press.
    if (modifier)
        XTestFakeKeyEvent(dpy, modifier, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (modifier)
        XTestFakeKeyEvent(dpy, modifier, False, CurrentTime);
    Flush();
}
