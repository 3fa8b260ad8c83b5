"""A private X session for the tests and benchmarks that need a real desktop.

Starts Xvfb on a display number the server picks itself (-displayfd, so
parallel sessions never collide), openbox as the window manager (or mutter,
GNOME's, where a test asks for it) and trayer as the system tray, each only
after the one before is ready. Queries go
through libX11 directly (ctypes), which gives exact answers where parsing
xprop or xwininfo output would only give approximate ones; input and
screenshots go through xdotool and ImageMagick.
"""

import ctypes
import ctypes.util
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(_ROOT, "tests", "support"))
from kestrune_testing import stop_process, wait_for  # noqa: E402

TOOLS = ("Xvfb", "openbox", "trayer", "xdotool", "import")

# The program under test, from the environment or the default build tree.
KESTRUNE = os.path.abspath(os.environ.get("KESTRUNE") or
                           os.path.join(_ROOT, "build", "app", "qt", "kestrune"))
START_TIMEOUT_S = 30.0
TRAY_STARTS = 2
TRAY_START_TIMEOUT_S = 15.0

# The one binding the tests rely on, so that no system-wide openbox
# configuration can change what alt+F4 does.
OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
"""


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


# ------------------------------------------------------------------ libX11

def _load_xlib():
    library = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    c_ulong_p = ctypes.POINTER(ctypes.c_ulong)
    signatures = {
        "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [ctypes.c_void_p]),
        "XDefaultRootWindow": (ctypes.c_ulong, [ctypes.c_void_p]),
        "XInternAtom": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
        "XGetAtomName": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_ulong]),
        "XGetSelectionOwner": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ulong]),
        "XGetWindowProperty": (ctypes.c_int, [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, c_ulong_p, ctypes.POINTER(ctypes.c_int), c_ulong_p,
            c_ulong_p, ctypes.POINTER(ctypes.c_void_p)]),
        "XQueryTree": (ctypes.c_int, [
            ctypes.c_void_p, ctypes.c_ulong, c_ulong_p, c_ulong_p,
            ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]),
        "XGetWindowAttributes": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]),
        "XTranslateCoordinates": (ctypes.c_int, [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), c_ulong_p]),
        "XSelectInput": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]),
        "XConnectionNumber": (ctypes.c_int, [ctypes.c_void_p]),
        "XPending": (ctypes.c_int, [ctypes.c_void_p]),
        "XNextEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p]),
        "XSendEvent": (ctypes.c_int, [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]),
        "XFlush": (ctypes.c_int, [ctypes.c_void_p]),
        "XFree": (ctypes.c_int, [ctypes.c_void_p]),
        "XSetErrorHandler": (ctypes.c_void_p, [ctypes.c_void_p]),
        "XCreateSimpleWindow": (ctypes.c_ulong, [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]),
        "XSetSelectionOwner": (ctypes.c_int, [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


class _WindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class _ClientMessage(ctypes.Structure):
    """XClientMessageEvent, read from and written into an XEvent buffer."""
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


_xlib = None
# Windows come and go while we look at them: a BadWindow must become a
# "not there" answer, not libX11's default of ending this process.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda display, event: 0)

IS_UNMAPPED, IS_UNVIEWABLE, IS_VIEWABLE = 0, 1, 2
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CLIENT_MESSAGE = 33
XEVENT_SIZE = 192  # sizeof(XEvent)


class Geometry:
    def __init__(self, x, y, width, height, map_state, override_redirect):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.map_state = map_state
        self.override_redirect = bool(override_redirect)

    @property
    def viewable(self):
        return self.map_state == IS_VIEWABLE

    @property
    def center(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __repr__(self):
        return (f"Geometry({self.width}x{self.height}+{self.x}+{self.y}, "
                f"map_state={self.map_state}, override_redirect={self.override_redirect})")


class XConnection:
    """One libX11 connection; use it in a with-block.

    Close it before the X server goes away: libX11 ends the whole process
    when a connection it still holds breaks.
    """

    def __init__(self, display):
        global _xlib
        if _xlib is None:
            _xlib = _load_xlib()
            _xlib.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))
        self._x = _xlib
        self.dpy = self._x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self._x.XDefaultRootWindow(self.dpy)
        self._atoms = {}
        self._pings = 0

    def close(self):
        if self.dpy:
            self._x.XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self._x.XInternAtom(self.dpy, name.encode(), 0)
        return self._atoms[name]

    def atom_name(self, atom):
        pointer = self._x.XGetAtomName(self.dpy, atom)
        if not pointer:
            return None
        name = ctypes.string_at(pointer).decode()
        self._x.XFree(pointer)
        return name

    def selection_owner(self, name):
        return self._x.XGetSelectionOwner(self.dpy, self.atom(name))

    def _property(self, window, name):
        """(format, raw items) of a property, or None when it is not there."""
        actual_type = ctypes.c_ulong()
        actual_format = ctypes.c_int()
        count = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self._x.XGetWindowProperty(
            self.dpy, window, self.atom(name), 0, 1 << 20, 0, 0,  # 0: AnyPropertyType
            ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(count),
            ctypes.byref(after), ctypes.byref(data))
        if status != 0 or actual_type.value == 0:
            if data.value:
                self._x.XFree(data)
            return None
        try:
            if actual_format.value == 32:
                # Format 32 items arrive as C longs, whatever their width.
                items = list((ctypes.c_ulong * count.value).from_address(data.value))
            else:
                size = count.value * actual_format.value // 8
                items = ctypes.string_at(data.value, size)
        finally:
            self._x.XFree(data)
        return actual_format.value, items

    def cardinals(self, window, name):
        """A format-32 property (CARDINAL, WINDOW, ATOM) as a list, or None."""
        found = self._property(window, name)
        return found[1] if found is not None and found[0] == 32 else None

    def atoms(self, window, name):
        values = self.cardinals(window, name)
        return None if values is None else [self.atom_name(value) for value in values]

    def skips_taskbar(self, window):
        return "_NET_WM_STATE_SKIP_TASKBAR" in (self.atoms(window, "_NET_WM_STATE") or [])

    def text(self, window, name):
        found = self._property(window, name)
        if found is None or found[0] != 8:
            return None
        return found[1].decode("utf-8", "replace")

    def wm_class(self, window):
        value = self.text(window, "WM_CLASS")
        return tuple(value.split("\0")[:2]) if value else None

    def pid(self, window):
        values = self.cardinals(window, "_NET_WM_PID")
        return values[0] if values else None

    def wm_state(self, window):
        """'Withdrawn', 'Normal' or 'Iconic' from ICCCM WM_STATE."""
        values = self.cardinals(window, "WM_STATE")
        if not values:
            return "Withdrawn"
        return {0: "Withdrawn", 1: "Normal", 3: "Iconic"}.get(values[0], str(values[0]))

    def children(self, window):
        root = ctypes.c_ulong()
        parent = ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self._x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                  ctypes.byref(children), ctypes.byref(count)):
            return []
        result = [children[i] for i in range(count.value)]
        if children:
            self._x.XFree(children)
        return result

    def descendants(self, window=None):
        pending = [self.root if window is None else window]
        found = []
        while pending:
            for child in self.children(pending.pop()):
                found.append(child)
                pending.append(child)
        return found

    def geometry(self, window):
        """Absolute position, size and map state; None once the window is gone."""
        attributes = _WindowAttributes()
        if not self._x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return None
        x, y = ctypes.c_int(), ctypes.c_int()
        child = ctypes.c_ulong()
        if not self._x.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(x),
                                             ctypes.byref(y), ctypes.byref(child)):
            return None
        return Geometry(x.value, y.value, attributes.width, attributes.height,
                        attributes.map_state, attributes.override_redirect)

    def exists(self, window):
        return self.geometry(window) is not None

    def windows_of_class(self, instance, under=None):
        return [window for window in self.descendants(under)
                if (self.wm_class(window) or ("",))[0] == instance]

    def client_list(self):
        return self.cardinals(self.root, "_NET_CLIENT_LIST") or []

    def mapped_client(self, pid):
        """A window of process `pid` that the window manager shows, or None."""
        for window in self.client_list():
            if self.pid(window) == pid:
                geometry = self.geometry(window)
                if geometry is not None and geometry.viewable:
                    return window
        return None

    # Events, for whoever wants to sleep until something changes.
    def watch_substructure(self, window=None):
        self._x.XSelectInput(self.dpy, self.root if window is None else window,
                             SUBSTRUCTURE_NOTIFY_MASK)
        self._x.XFlush(self.dpy)

    def wait_event(self, timeout):
        """Drains pending events; sleeps up to timeout for one if there were none."""
        event = ctypes.create_string_buffer(XEVENT_SIZE)
        drained = 0
        while self._x.XPending(self.dpy):
            self._x.XNextEvent(self.dpy, event)
            drained += 1
        if drained == 0:
            select.select([self._x.XConnectionNumber(self.dpy)], [], [], timeout)
        return drained

    def own_selection(self, name):
        """Takes selection `name` for a window of this connection and says
        so to the root window, as a manager selection's owner does (ICCCM
        2.8): a system tray that will never embed anything. It lasts as
        long as the connection."""
        owner = self._x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        selection = self.atom(name)
        self._x.XSetSelectionOwner(self.dpy, selection, owner, 0)  # 0: CurrentTime
        event = ctypes.create_string_buffer(XEVENT_SIZE)
        message = _ClientMessage.from_buffer(event)
        message.type = CLIENT_MESSAGE
        message.window = self.root
        message.message_type = self.atom("MANAGER")
        message.format = 32
        message.data[:] = [0, selection, owner, 0, 0]
        self._x.XSendEvent(self.dpy, self.root, 0, STRUCTURE_NOTIFY_MASK, event)
        self._x.XFlush(self.dpy)
        return owner

    def wait_message(self, window, name, timeout):
        """Waits for a client message of type `name` sent to `window`, a
        window of this connection; False when none came within timeout."""
        wanted = self.atom(name)
        event = ctypes.create_string_buffer(XEVENT_SIZE)
        message = _ClientMessage.from_buffer(event)
        deadline = time.monotonic() + timeout
        while True:
            while self._x.XPending(self.dpy):
                self._x.XNextEvent(self.dpy, event)
                if (message.type == CLIENT_MESSAGE and message.window == window
                        and message.message_type == wanted):
                    return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            select.select([self._x.XConnectionNumber(self.dpy)], [], [], left)

    def round_trip(self, window, timeout):
        """A round trip through the event loop of the program that owns
        `window`: sends it _NET_WM_PING (EWMH) and waits for the answer,
        which the program sends to the root window from its event loop.
        False when none came within timeout."""
        self._pings += 1
        token = self._pings
        ping = self.atom("_NET_WM_PING")
        # The answer goes to the root window for the window manager, which
        # holds SubstructureRedirect there, and for whoever selects the
        # notify mask it is sent with: StructureNotify from Qt,
        # SubstructureNotify from toolkits that follow EWMH's wording.
        self._x.XSelectInput(self.dpy, self.root,
                             STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK)
        event = ctypes.create_string_buffer(XEVENT_SIZE)
        message = _ClientMessage.from_buffer(event)
        message.type = CLIENT_MESSAGE
        message.window = window
        message.message_type = self.atom("WM_PROTOCOLS")
        message.format = 32
        message.data[:] = [ping, token, window, 0, 0]
        self._x.XSendEvent(self.dpy, window, 0, 0, event)
        self._x.XFlush(self.dpy)
        deadline = time.monotonic() + timeout
        while True:
            while self._x.XPending(self.dpy):
                self._x.XNextEvent(self.dpy, event)
                if (message.type == CLIENT_MESSAGE and message.window == self.root
                        and list(message.data[:3]) == [ping, token, window]):
                    return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            select.select([self._x.XConnectionNumber(self.dpy)], [], [], left)


# ----------------------------------------------------------------- session

def start_for_module(*screen, **options):
    """The X session a test module's cases share (`screen`: width and height),
    once the window program it runs is known to be built."""
    if not os.path.isfile(KESTRUNE):
        raise RuntimeError(f"KESTRUNE does not name a file: {KESTRUNE!r} (build kestrune, or set it)")
    return XSession(*screen).start(**options)


class XSession:
    """Xvfb + openbox or mutter (+ trayer); start() brings it up, stop() tears it down."""

    def __init__(self, width=1024, height=768, tray_width=100, tray_height=24):
        self.size = (width, height)
        self.tray_size = (tray_width, tray_height)
        self.display = None
        self.xvfb = self.wm = self.tray = None
        self._dir = None

    # Everything started in the session gets this environment.
    @property
    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(name, None)
        # No session bus: a StatusNotifierItem host on the desktop the tests
        # run from would take the icon from trayer. Tests of such hosts give
        # a bus of their own.
        env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        env["QT_QPA_PLATFORM"] = "xcb"
        env["XDG_RUNTIME_DIR"] = self._dir
        env["HOME"] = self._dir
        return env

    def connect(self):
        return XConnection(self.display)

    def start(self, tray=True, window_manager="openbox"):
        """Xvfb and the window manager (openbox or mutter), and trayer
        unless tray is false."""
        missing = missing_tools()
        if window_manager != "openbox" and shutil.which(window_manager) is None:
            missing.append(window_manager)
        if missing:
            raise RuntimeError("missing tools for the X session: " + ", ".join(missing) +
                               " (install them with scripts/deps test)")
        self._dir = tempfile.mkdtemp(prefix="kestrune-x-")
        os.chmod(self._dir, 0o700)
        try:
            self._start_xvfb()
            if window_manager == "mutter":
                self._start_mutter()
            else:
                self._start_openbox()
            if tray:
                self.start_tray()
        except BaseException:
            self.stop()
            raise
        return self

    def _spawn(self, name, command, **kwargs):
        log_path = os.path.join(self._dir, name + ".log")
        with open(log_path, "ab") as log:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                       **kwargs)
        return process

    def log_tail(self, name, size=2000):
        path = os.path.join(self._dir or "", name + ".log")
        try:
            with open(path, "rb") as log:
                return log.read()[-size:].decode("utf-8", "replace")
        except OSError:
            return ""

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            width, height = self.size
            self.xvfb = self._spawn(
                "xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                         f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + START_TIMEOUT_S
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read_end], [], [], max(left, 0))
                chunk = os.read(read_end, 64) if ready else b""
                if not chunk:
                    raise RuntimeError("Xvfb did not report a display number: " +
                                       self.log_tail("xvfb"))
                number += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.display = ":" + number.decode().strip()

    def _start_openbox(self):
        config = os.path.join(self._dir, "openbox-rc.xml")
        with open(config, "w", encoding="utf-8") as out:
            out.write(OPENBOX_CONFIG)
        self.wm = self._spawn("openbox", ["openbox", "--sm-disable", "--config-file", config],
                              env=self.env)
        self._wait_managed("openbox")

    def _start_mutter(self):
        """mutter as an X11 window manager, without GNOME Shell and without
        a session bus: the tests' buses are for the program and its hosts."""
        self.wm = self._spawn("mutter", ["mutter", "--x11", "--replace", "--sm-disable"],
                              env=self.env)
        self._wait_managed("mutter")

    def _wait_managed(self, name):
        with self.connect() as x:
            def ready():
                self._check_alive(self.wm, name)
                check = x.cardinals(x.root, "_NET_SUPPORTING_WM_CHECK")
                return x.selection_owner("WM_S0") and check and \
                    x.cardinals(check[0], "_NET_SUPPORTING_WM_CHECK") == check
            wait_for(ready, START_TIMEOUT_S, f"{name} to manage the screen")

    def start_tray(self):
        # Now and then (twice in the suite's recent runs, once on a loaded
        # machine) trayer, alive, had neither taken the tray nor shown its
        # panel after 30 s, where it takes a tenth of a second: it is given a
        # second start before the test fails, and what it had done is said.
        for attempt in range(TRAY_STARTS):
            width, height = self.tray_size
            self.tray = self._spawn("trayer", [
                "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                "--width", str(width), "--height", str(height)], env=self.env)
            with self.connect() as x:
                def ready():
                    self._check_alive(self.tray, "trayer")
                    return x.selection_owner("_NET_SYSTEM_TRAY_S0") and self.tray_panel(x)
                try:
                    wait_for(ready, TRAY_START_TIMEOUT_S,
                             "trayer to own the system tray and show its panel")
                    return
                except TimeoutError as timeout:
                    state = (f"tray owned: {bool(x.selection_owner('_NET_SYSTEM_TRAY_S0'))}, "
                             f"panel shown: {self.tray_panel(x) is not None}")
                    if attempt == TRAY_STARTS - 1:
                        raise TimeoutError(f"{timeout} ({state})") from None
            print(f"trayer started again after {TRAY_START_TIMEOUT_S:.0f} s ({state})",
                  file=sys.stderr, flush=True)
            stop_process(self.tray)

    def stop_tray(self):
        stop_process(self.tray)
        self.tray = None
        with self.connect() as x:
            wait_for(lambda: not x.selection_owner("_NET_SYSTEM_TRAY_S0"), START_TIMEOUT_S,
                     "the system tray selection to be released")

    def tray_panel(self, x):
        """trayer's panel window (the one icons dock into), if it is shown."""
        if self.tray is None:
            return None
        for window in x.descendants():
            if x.wm_class(window) == ("panel", "trayer") and x.pid(window) == self.tray.pid:
                geometry = x.geometry(window)
                if geometry is not None and geometry.viewable:
                    return window
        return None

    def docked_icon(self, x, pid):
        """The shown icon window of process `pid` in the current tray panel."""
        panel = self.tray_panel(x)
        if panel is None:
            return None
        for window in x.windows_of_class("kestrune", under=panel):
            geometry = x.geometry(window)
            if geometry is not None and geometry.viewable and x.pid(window) == pid:
                return window
        return None

    def _check_alive(self, process, name):
        if process.poll() is not None:
            raise RuntimeError(f"{name} exited with status {process.returncode}: " +
                               self.log_tail(name))
        return None

    def stop(self):
        for process in (self.tray, self.wm, self.xvfb):
            stop_process(process)
        self.tray = self.wm = self.xvfb = None
        if self._dir is not None:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None

    # Input and pictures.
    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *map(str, arguments)], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)

    def click(self, x, y, button=1, repeat=1):
        # No --sync: xdotool would wait (about 15 s) for a motion that never
        # comes when the pointer is already there, and the server handles the
        # XTEST motion before the click anyway. --delay between the clicks of
        # a double click: well inside any double-click interval.
        self.xdotool("mousemove", x, y, "click", "--repeat", repeat, "--delay", 80, button)

    def key(self, window, keys):
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", "--clearmodifiers", keys)

    def screenshot(self, window, path):
        subprocess.run(["import", "-window", str(window), path], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
