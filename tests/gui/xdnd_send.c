/* xdnd_send: drops one file on an X window through the drag-and-drop
 * protocol (XDND), as a file manager does, for the window's tests.
 *
 *   xdnd_send WINDOW_ID X Y PATH
 *
 * WINDOW_ID is the target's top-level window (decimal or 0x hex), X and Y a
 * point on the root window over it. Enter, Position, wait for the Status,
 * Drop, answer the target's request for text/uri-list, wait for Finished.
 * Exit 0 when the target accepted and finished the drop, 1 otherwise. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static Display* display;
static Window source, target;
static Atom aAware, aEnter, aPosition, aStatus, aDrop, aFinished, aSelection, aCopy, aUriList;

static void Send(Atom type, long l1, long l2, long l3, long l4)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = display;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)source;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &e);
    XFlush(display);
}

/* Waits up to 10 s for a client message of that type (answering selection
 * requests meanwhile with uri); 1 when it came, with *accepted from l[1]. */
static int WaitFor(Atom type, const char* uri, int* accepted)
{
    time_t until = time(NULL) + 10;
    while (time(NULL) < until) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                XSelectionRequestEvent* r = &e.xselectionrequest;
                XEvent reply;
                memset(&reply, 0, sizeof reply);
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r->requestor;
                reply.xselection.selection = r->selection;
                reply.xselection.target = r->target;
                reply.xselection.time = r->time;
                reply.xselection.property = None;
                if (r->target == aUriList && r->property != None) {
                    XChangeProperty(display, r->requestor, r->property, aUriList, 8, PropModeReplace,
                                    (const unsigned char*)uri, (int)strlen(uri));
                    reply.xselection.property = r->property;
                }
                XSendEvent(display, r->requestor, False, NoEventMask, &reply);
                XFlush(display);
            } else if (e.type == ClientMessage && e.xclient.message_type == type) {
                if (accepted)
                    *accepted = (int)(e.xclient.data.l[1] & 1);
                return 1;
            }
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        struct timeval tv = {0, 100000};
        select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &tv);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: xdnd_send WINDOW_ID X Y PATH\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xdnd_send: no display\n");
        return 1;
    }
    target = (Window)strtoul(argv[1], NULL, 0);
    const long x = atol(argv[2]), y = atol(argv[3]);
    char uri[4200];
    snprintf(uri, sizeof uri, "file://%s\r\n", argv[4]);

    aAware = XInternAtom(display, "XdndAware", False);
    aEnter = XInternAtom(display, "XdndEnter", False);
    aPosition = XInternAtom(display, "XdndPosition", False);
    aStatus = XInternAtom(display, "XdndStatus", False);
    aDrop = XInternAtom(display, "XdndDrop", False);
    aFinished = XInternAtom(display, "XdndFinished", False);
    aSelection = XInternAtom(display, "XdndSelection", False);
    aCopy = XInternAtom(display, "XdndActionCopy", False);
    aUriList = XInternAtom(display, "text/uri-list", False);

    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, target, aAware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) !=
            Success ||
        count != 1) {
        fprintf(stderr, "xdnd_send: the window is not XdndAware\n");
        return 1;
    }
    long version = *(long*)data;
    XFree(data);
    if (version > 5)
        version = 5;

    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, aSelection, source, CurrentTime);
    Send(aEnter, version << 24, (long)aUriList, 0, 0);
    Send(aPosition, 0, (x << 16) | (y & 0xffff), CurrentTime, (long)aCopy);
    int accepted = 0;
    if (!WaitFor(aStatus, uri, &accepted) || !accepted) {
        fprintf(stderr, "xdnd_send: the window did not accept the drag\n");
        return 1;
    }
    Send(aDrop, 0, CurrentTime, 0, 0);
    if (!WaitFor(aFinished, uri, &accepted)) {
        fprintf(stderr, "xdnd_send: the drop was not finished\n");
        return 1;
    }
    XCloseDisplay(display);
    return 0;
}
