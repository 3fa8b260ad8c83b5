"""Tray hosts as users meet them, for the window's tests.

SessionBus   a private D-Bus session bus (dbus-daemon), and busctl to call on it
Watcher      the bare StatusNotifierWatcher of Debian's status-notifier-item-utils
XfcePanel    Debian's xfce4-panel holding only its notification area, on an X session
SwaySession  sway, headless, with swaybar's tray and XWayland, run with its own bus
             as an unprivileged user (sway refuses root); wayvnc gives its seat a
             pointer that VncPointer moves, grim takes its pictures
Program      one kestrune process in a working directory of its own
start_desktop  what a StatusNotifierItem test starts from: an X session, the
             update server, a working directory, a session bus and a watcher

Pictures are read as PPM (ImageMagick's import on X, grim on Wayland) to
find where a host drew the program's icon.
"""

import contextlib
import json
import os
import pwd
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "support"))
from kestrune_testing import UpdateServer, WindowProgram, stop_process, wait_for  # noqa: E402
import xsession  # noqa: E402

BUILD = os.path.join(os.path.dirname(os.path.dirname(_HERE)), "build")
KESTRUNE = os.path.abspath(os.environ.get("KESTRUNE") or
                           os.path.join(BUILD, "app", "qt", "kestrune"))
SETTINGS = b"username: alice\npassword: secret\n"
ACCOUNTS = "alice:secret\n"
# Generous: a loaded CI machine may be slow to start a panel or Qt.
TIMEOUT_S = 20.0
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
           "org.kde.StatusNotifierWatcher")
# The orange of the bird in the program's icon, and how far a host's
# scaling and blending may move it.
ICON_ORANGE = (0xF5, 0x90, 0x2A)
ICON_TOLERANCE = 40


def missing(*tools):
    return [tool for tool in tools if shutil.which(tool) is None]


def require(*tools):
    absent = missing(*tools)
    if absent:
        raise RuntimeError("missing: " + ", ".join(absent) + " (install them with scripts/deps test)")


def _log_tail(path, size=3000):
    try:
        with open(path, "rb") as log:
            return log.read()[-size:].decode("utf-8", "replace")
    except OSError:
        return ""


def spawn(command, log_path, env, prefix=(), cwd=None, new_group=False):
    with open(log_path, "ab") as log:
        return subprocess.Popen([*prefix, *command], stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, env=env, cwd=cwd, start_new_session=new_group)


def check_alive(process, name, log_path):
    if process.poll() is not None:
        raise RuntimeError(f"{name} exited with status {process.returncode}:\n"
                           + _log_tail(log_path))


# ---------------------------------------------------------------- users

def unprivileged_user():
    """(prefix, uid, gid): how to run a command as a user other than root.

    As root, the commands run as "nobody" through setpriv; as anyone else
    they run as that user, who is unprivileged already.
    """
    if os.geteuid() != 0:
        return (), os.getuid(), os.getgid()
    user = pwd.getpwnam("nobody")
    return (("setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
             "--"), user.pw_uid, user.pw_gid)


def private_directory(prefix, uid=None, gid=None):
    directory = tempfile.mkdtemp(prefix=prefix)
    if uid is not None and (uid, gid) != (os.getuid(), os.getgid()):
        os.chown(directory, uid, gid)
    return directory


# ------------------------------------------------------------------ D-Bus

class SessionBus:
    """dbus-daemon --session on a socket in `directory`, until stop().

    Services it starts on demand (xfconfd) inherit `env`.
    """

    def __init__(self, directory, env, prefix=()):
        self.prefix = tuple(prefix)
        self._log = os.path.join(directory, "dbus.log")
        with open(self._log, "ab") as log:
            self.process = subprocess.Popen(
                [*self.prefix, "dbus-daemon", "--session", "--nofork", "--print-address=1",
                 f"--address=unix:path={os.path.join(directory, 'bus')}"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log, env=env)
        ready, _, _ = select.select([self.process.stdout], [], [], TIMEOUT_S)
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if not line:
            self.stop()
            raise RuntimeError("dbus-daemon did not start: " + _log_tail(self._log))
        self.address = line

    def stop(self):
        stop_process(self.process)
        self.process.stdout.close()

    def busctl(self, *arguments, check=True):
        """busctl's answer as JSON (None for a call without one)."""
        done = subprocess.run(
            [*self.prefix, "busctl", f"--address={self.address}", "--json=short",
             *map(str, arguments)], stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if done.returncode != 0:
            if check:
                raise RuntimeError(f"busctl {' '.join(map(str, arguments))}: "
                                   + done.stderr.decode("utf-8", "replace"))
            return None
        text = done.stdout.decode().strip()
        return json.loads(text) if text else None

    def watcher_property(self, name):
        answer = self.busctl("get-property", *WATCHER, name, check=False)
        return None if answer is None else answer["data"]

    def listed_item(self, pid):
        """The watcher's entry for the program with this pid, or None."""
        for entry in self.watcher_property("RegisteredStatusNotifierItems") or []:
            service = entry.split("/", 1)[0]
            if service == f"org.kde.StatusNotifierItem-{pid}-1":
                return service
        return None

    def register_host(self, name="org.kde.StatusNotifierHost-kestrune-test"):
        self.busctl("call", *WATCHER, "RegisterStatusNotifierHost", "s", name)

    def menu_layout(self, service):
        """[(id, label)] of the item's exported menu, in menu order."""
        path = self.busctl("get-property", service, "/StatusNotifierItem", ITEM_INTERFACE,
                           "Menu")["data"]
        answer = self.busctl("call", service, path, "com.canonical.dbusmenu", "GetLayout",
                             "iias", "--", 0, -1, 0)
        _revision, (_root, _properties, children) = answer["data"]
        items = []
        for child in children:
            item_id, properties, _grandchildren = child["data"]
            items.append((item_id, properties.get("label", {}).get("data")))
        return path, items


class Watcher:
    """status-notifier-watcher on `bus`; restart() kills it and starts another."""

    def __init__(self, bus, directory):
        self.bus = bus
        self._log = os.path.join(directory, "watcher.log")
        self.process = None
        self.start()

    def start(self):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        self.process = spawn(["status-notifier-watcher"], self._log, env)
        wait_for(lambda: check_alive(self.process, "status-notifier-watcher", self._log) or
                 self.bus.watcher_property("IsStatusNotifierHostRegistered") is not None,
                 TIMEOUT_S, "the watcher to answer")

    def stop(self):
        self.process.kill()
        self.process.wait()


# ---------------------------------------------------------------- the program

def start_desktop(test, prefix, bus=True, **session_options):
    """Starts, for `test` and until its cleanup, an X session without an X
    tray (`session_options` go to its start), the update server with the
    test account and a working directory: test.session, test.server,
    test.work and test.env, the session's environment. With `bus`, also a
    private session bus with a watcher: test.bus and test.watcher."""
    test.session = xsession.XSession().start(tray=False, **session_options)
    test.addCleanup(test.session.stop)
    test.server = UpdateServer(accounts=ACCOUNTS)
    test.addCleanup(test.server.stop)
    work = tempfile.TemporaryDirectory(prefix=prefix)
    test.addCleanup(work.cleanup)
    test.work = work.name
    test.env = test.session.env
    if bus:
        test.bus = SessionBus(test.work, test.env)
        test.addCleanup(test.bus.stop)
        test.watcher = Watcher(test.bus, test.work)
        test.addCleanup(test.watcher.stop)


class Program(WindowProgram):
    """kestrune in a directory of its own, until stop().

    With a prefix (another user) the binary is copied into the directory,
    which that user can read whatever the build tree's permissions are.
    """

    def __init__(self, server_address, env, prefix=(), uid=None, gid=None):
        self.dir = private_directory("kestrune-tray-run-", uid, gid)
        os.chmod(self.dir, 0o755)
        with open(os.path.join(self.dir, "morvath.ini"), "wb") as out:
            out.write(SETTINGS)
        program = KESTRUNE
        if prefix:
            program = os.path.join(self.dir, "kestrune")
            shutil.copy(KESTRUNE, program)
        self.started = time.monotonic()
        self.start([program, server_address], env, prefix)


# ------------------------------------------------------------------ pictures

def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM (P6, 8 bits)."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    magic, width, height, depth = fields
    if magic != b"P6" or depth != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(width), int(height)
    start = position + 1
    return width, height, data[start:start + 3 * width * height]


def find_icon(picture, top, bottom):
    """Centre (x, y) of the program's icon between rows top and bottom, or None."""
    width, height, pixels = picture
    xs, ys = [], []
    for y in range(max(top, 0), min(bottom, height)):
        row = pixels[3 * width * y:3 * width * (y + 1)]
        for x in range(width):
            red, green, blue = row[3 * x:3 * x + 3]
            if all(abs(value - wanted) <= ICON_TOLERANCE
                   for value, wanted in zip((red, green, blue), ICON_ORANGE)):
                xs.append(x)
                ys.append(y)
    # A few stray pixels of a similar colour are not an icon.
    if len(xs) < 6:
        return None
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


# --------------------------------------------------------------------- Xfce

XFCE_PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{size}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class XfcePanel:
    """xfce4-panel along the top of an X session, its notification area its
    only plugin, on its own session bus (xfconfd, which holds its settings,
    is started by that bus)."""

    SIZE = 32

    def __init__(self, session):
        self.dir = tempfile.mkdtemp(prefix="kestrune-xfce-")
        config = os.path.join(self.dir, "config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(config)
        with open(os.path.join(config, "xfce4-panel.xml"), "w", encoding="utf-8") as out:
            out.write(XFCE_PANEL_CONFIG.format(size=self.SIZE))
        self.env = dict(session.env, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_CACHE_HOME=os.path.join(self.dir, "cache"), NO_AT_BRIDGE="1")
        self.panel = None
        self.bus = SessionBus(self.dir, self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        try:
            self._log = os.path.join(self.dir, "panel.log")
            self.panel = spawn(["xfce4-panel", "--disable-wm-check"], self._log, self.env)
            # Its notification area is up once it hosts StatusNotifierItems.
            wait_for(lambda: check_alive(self.panel, "xfce4-panel", self._log) or
                     self.bus.watcher_property("IsStatusNotifierHostRegistered"),
                     TIMEOUT_S, "the panel's notification area")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self.panel is not None:
            subprocess.run(["xfce4-panel", "--quit"], env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
            stop_process(self.panel)
        self.bus.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


# --------------------------------------------------------------------- sway

SWAY_CONFIG = """xwayland enable
output HEADLESS-1 resolution {width}x{height}
focus_follows_mouse no
bar {{
  position top
  tray_output *
}}
exec env > {env_file}.part && mv {env_file}.part {env_file}
"""


class SwaySession:
    """sway headless as an unprivileged user, with its own bus, swaybar's tray,
    XWayland and wayvnc; stop() ends them all."""

    SIZE = (1024, 768)

    def __init__(self):
        absent = missing("sway", "swaybar", "Xwayland", "wayvnc", "grim", "setpriv", "xdotool")
        if absent:
            raise RuntimeError("missing tools for the sway session: " + ", ".join(absent) +
                               " (install them with scripts/deps test)")
        self.prefix, self.uid, self.gid = unprivileged_user()
        self._x11_socket_directory()
        self.dir = private_directory("kestrune-sway-", self.uid, self.gid)
        self.bus = self.sway = self.vnc = self.pointer = None
        env_file = os.path.join(self.dir, "sway.env")
        self._write("config", SWAY_CONFIG.format(width=self.SIZE[0], height=self.SIZE[1],
                                                 env_file=env_file))
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
                "XDG_RUNTIME_DIR": self.dir, "LANG": "C.UTF-8"}
        try:
            self.bus = SessionBus(self.dir, base, self.prefix)
            base["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            self.sway = spawn(["sway", "--config", os.path.join(self.dir, "config")],
                              os.path.join(self.dir, "sway.log"),
                              dict(base, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                                   WLR_RENDERER="pixman"), self.prefix, new_group=True)
            sway_env = wait_for(lambda: self._check() or self._read_env(env_file), TIMEOUT_S,
                                "sway to start and run its config")
            self.env = dict(base, **{name: sway_env[name]
                                     for name in ("WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK")})
            # What a login manager sets for a Wayland session.
            self.env["XDG_SESSION_TYPE"] = "wayland"
            vnc_socket = os.path.join(self.dir, "vnc")
            self.vnc = spawn(["wayvnc", "--unix-socket", vnc_socket],
                             os.path.join(self.dir, "wayvnc.log"), self.env, self.prefix)
            wait_for(lambda: self._check() or os.path.exists(vnc_socket), TIMEOUT_S,
                     "wayvnc to listen")
            self.pointer = VncPointer(vnc_socket)
            wait_for(lambda: self._check() or self.bus.watcher_property(
                "IsStatusNotifierHostRegistered"), TIMEOUT_S, "swaybar's tray")
        except BaseException:
            self.stop()
            raise

    @staticmethod
    def _x11_socket_directory():
        """XWayland's socket directory as an X server run by root leaves it:
        an unprivileged sway cannot make it, and one it made would be its own."""
        directory = "/tmp/.X11-unix"
        if os.geteuid() == 0 and not os.path.isdir(directory):
            os.mkdir(directory)
            os.chmod(directory, 0o1777)

    def _write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(path, 0o644)

    def _read_env(self, path):
        try:
            with open(path, encoding="utf-8") as variables:
                return dict(line.rstrip("\n").split("=", 1) for line in variables if "=" in line)
        except FileNotFoundError:
            return None

    def _check(self):
        check_alive(self.sway, "sway", os.path.join(self.dir, "sway.log"))
        if self.vnc is not None:
            check_alive(self.vnc, "wayvnc", os.path.join(self.dir, "wayvnc.log"))

    def run(self, *command):
        done = subprocess.run([*self.prefix, *map(str, command)], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise RuntimeError(f"{command[0]} failed: " + done.stderr.decode("utf-8", "replace"))
        return done.stdout

    def swaymsg(self, *arguments):
        return json.loads(self.run("swaymsg", "--raw", *arguments))

    def view(self, pid):
        """sway's tree node of the program's window, or None."""
        pending = [self.swaymsg("-t", "get_tree")]
        while pending:
            node = pending.pop()
            if node.get("pid") == pid:
                return node
            pending.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return None

    def picture(self):
        return read_ppm(self.run("grim", "-t", "ppm", "-"))

    def screenshot(self, path):
        shot = os.path.join(self.dir, "screenshot.png")
        self.run("grim", shot)
        shutil.copy(shot, path)

    def click(self, x, y):
        self.pointer.click(x, y)

    def log_tail(self):
        return _log_tail(os.path.join(self.dir, "sway.log"))

    def stop(self):
        if self.pointer is not None:
            self.pointer.close()
        for process in (self.vnc, self.sway):
            stop_process(process)
        if self.sway is not None:
            # sway starts XWayland through a child of its own, which may
            # outlive it and keep XWayland running.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.sway.pid, signal.SIGKILL)
        if self.bus is not None:
            self.bus.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


class VncPointer:
    """The smallest RFB client that moves a pointer: version 3.8, no
    security, then pointer events only."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.settimeout(TIMEOUT_S)
        self.socket.connect(path)
        if not self._read(12).startswith(b"RFB 003."):
            raise RuntimeError("not an RFB server")
        self.socket.sendall(b"RFB 003.008\n")
        types = self._read(self._read(1)[0])
        if 1 not in types:
            raise RuntimeError(f"the VNC server wants security types {list(types)}")
        self.socket.sendall(b"\x01")
        if self._read(4) != b"\0\0\0\0":
            raise RuntimeError("the VNC server refused the connection")
        self.socket.sendall(b"\x01")  # shared
        _width, _height, _format, name_length = struct.unpack(">HH16sI", self._read(24))
        self._read(name_length)

    def _read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.socket.recv(size - len(data))
            if not chunk:
                raise RuntimeError("the VNC server closed the connection")
            data += chunk
        return data

    def _pointer(self, buttons, x, y):
        self.socket.sendall(struct.pack(">BBHH", 5, buttons, x, y))

    def click(self, x, y, button=1):
        self._pointer(0, x, y)
        time.sleep(0.05)
        self._pointer(1 << (button - 1), x, y)
        time.sleep(0.05)
        self._pointer(0, x, y)

    def close(self):
        self.socket.close()
