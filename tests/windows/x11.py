"""Xlib and XTest through ctypes for the checks that drive the Windows program
under Wine: finding a window by its title, reading the screen back,
synthetic clicks and keys, and asking a window to close as a window manager
does. The same helpers as the Linux X checks (tests/app/x11_program.hpp), for
a check that cannot link against Xlib because it is not built for Linux."""

import ctypes
import ctypes.util
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
    ]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom), ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
_x11.XInternAtom.restype = Atom
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom, ctypes.POINTER(Atom),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p)]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
_x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(Window)]
_x11.XGetImage.restype = ctypes.POINTER(XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# Windows come and go while we look at them: X errors are ignored.
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)

IS_VIEWABLE = 2
ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
XK_SPACE = 0x20


class Display:
    def __init__(self):
        self.d = _x11.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("cannot open the display")
        _x11.XSetErrorHandler(_ignore_errors)
        self.root = _x11.XDefaultRootWindow(self.d)

    # -- windows --------------------------------------------------------------------

    def children(self, window):
        root, parent = Window(), Window()
        kids = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not _x11.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                               ctypes.byref(count)):
            return []
        out = [kids[i] for i in range(count.value)]
        if kids:
            _x11.XFree(kids)
        return out

    def title(self, window):
        utf8 = _x11.XInternAtom(self.d, b"UTF8_STRING", 0)
        net_wm_name = _x11.XInternAtom(self.d, b"_NET_WM_NAME", 0)
        kind, fmt = Atom(), ctypes.c_int()
        count, remaining = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if (_x11.XGetWindowProperty(self.d, window, net_wm_name, 0, 1024, 0, utf8, ctypes.byref(kind),
                                    ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(remaining),
                                    ctypes.byref(data)) == 0 and data.value):
            text = ctypes.string_at(data, count.value).decode("utf-8", "replace")
            _x11.XFree(data)
            if kind.value == utf8 and fmt.value == 8:
                return text
        name = ctypes.c_char_p()
        if _x11.XFetchName(self.d, window, ctypes.byref(name)) and name.value is not None:
            text = name.value.decode("latin-1")
            _x11.XFree(ctypes.cast(name, ctypes.c_void_p))
            return text
        return None

    def attributes(self, window):
        attrs = XWindowAttributes()
        if not _x11.XGetWindowAttributes(self.d, window, ctypes.byref(attrs)):
            return None
        return attrs

    def viewable(self, window):
        attrs = self.attributes(window)
        return attrs is not None and attrs.map_state == IS_VIEWABLE

    def find(self, title, window=None):
        """The first shown window titled exactly `title`, depth first."""
        window = self.root if window is None else window
        if self.title(window) == title and self.viewable(window):
            return window
        for child in self.children(window):
            found = self.find(title, child)
            if found:
                return found
        return None

    def shown_descendants(self, window):
        """Every shown window below `window`, with its size."""
        out = []
        for child in self.children(window):
            attrs = self.attributes(child)
            if attrs is not None and attrs.map_state == IS_VIEWABLE:
                out.append((child, attrs.width, attrs.height))
                out.extend(self.shown_descendants(child))
        return out

    def to_root(self, window, x, y):
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), Window()
        _x11.XTranslateCoordinates(self.d, window, self.root, x, y, ctypes.byref(rx), ctypes.byref(ry),
                                   ctypes.byref(child))
        return rx.value, ry.value

    # -- the screen -----------------------------------------------------------------

    def grab(self, window, x, y, width, height):
        """Screen pixels where `window` shows, as rows of 0xRRGGBB."""
        rx, ry = self.to_root(window, x, y)
        image = _x11.XGetImage(self.d, self.root, rx, ry, width, height, ALL_PLANES, ZPIXMAP)
        if not image:
            return None
        img = image.contents
        raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        step = img.bits_per_pixel // 8
        rows = []
        for row in range(img.height):
            base = row * img.bytes_per_line
            line = raw[base:base + img.width * step]
            rows.append([line[i] | (line[i + 1] << 8) | (line[i + 2] << 16) for i in range(0, len(line), step)])
        _x11.XFree(img.data)
        _x11.XFree(image)
        return Image(x, y, rows)

    # -- input ----------------------------------------------------------------------

    def move(self, window, x, y):
        rx, ry = self.to_root(window, x, y)
        _xtst.XTestFakeMotionEvent(self.d, -1, rx, ry, 0)
        _x11.XFlush(self.d)

    def button(self, down):
        _xtst.XTestFakeButtonEvent(self.d, 1, 1 if down else 0, 0)
        _x11.XFlush(self.d)

    def click(self, window, x, y, hold=0.4):
        """A left click at (x, y) of `window`, press and release `hold` apart so
        that a frame sees each."""
        self.move(window, x, y)
        time.sleep(hold)
        self.button(True)
        time.sleep(hold)
        self.button(False)

    def drag(self, window, x0, y0, x1, y1, hold=0.4, steps=10):
        self.move(window, x0, y0)
        time.sleep(hold)
        self.button(True)
        time.sleep(hold)
        for i in range(1, steps + 1):
            self.move(window, x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.15)
        time.sleep(hold)
        self.button(False)

    def wheel(self, window, x, y, notches, pause=0.3):
        """Turns the mouse wheel over (x, y): positive notches scroll down
        (button 5), negative up (button 4)."""
        self.move(window, x, y)
        time.sleep(pause)
        button = 5 if notches > 0 else 4
        for _ in range(abs(notches)):
            _xtst.XTestFakeButtonEvent(self.d, button, 1, 0)
            _xtst.XTestFakeButtonEvent(self.d, button, 0, 0)
            _x11.XFlush(self.d)
            time.sleep(pause)

    def key(self, window, keysym, hold=0.4):
        _x11.XSetInputFocus(self.d, window, 2, 0)  # RevertToParent
        code = _x11.XKeysymToKeycode(self.d, keysym)
        _xtst.XTestFakeKeyEvent(self.d, code, 1, 0)
        _x11.XFlush(self.d)
        time.sleep(hold)
        _xtst.XTestFakeKeyEvent(self.d, code, 0, 0)
        _x11.XFlush(self.d)

    def close(self, window):
        """WM_DELETE_WINDOW, as a window manager sends it."""
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = _x11.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.l[0] = _x11.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        event.xclient.l[1] = 0  # CurrentTime
        ok = _x11.XSendEvent(self.d, window, 0, 0, ctypes.byref(event))
        _x11.XFlush(self.d)
        return ok != 0


class Image:
    def __init__(self, x, y, rows):
        self.x, self.y, self.rows = x, y, rows
        self.height = len(rows)
        self.width = len(rows[0]) if rows else 0

    def pixels(self):
        return [p for row in self.rows for p in row]

    def changed_share(self, other):
        a, b = self.pixels(), other.pixels()
        if not a or len(a) != len(b):
            return 0.0
        return sum(1 for p, q in zip(a, b) if p != q) / len(a)

    def ink(self):
        """Share of pixels unlike the commonest colour (text and frames)."""
        pixels = self.pixels()
        if not pixels:
            return 0.0
        counts = {}
        for p in pixels:
            counts[p] = counts.get(p, 0) + 1
        return 1.0 - max(counts.values()) / len(pixels)

    def has(self, colour):
        return any(colour in row for row in self.rows)

    def write_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(bytes(c for p in self.pixels() for c in ((p >> 16) & 255, (p >> 8) & 255, p & 255)))
