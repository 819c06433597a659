"""Runs the real kova binary in a private X server and drives it like a viewer.

A test script imports this module, writes its cases as functions that take a
``Session``, and hands them to ``run_cases``::

    import sys
    import harness

    def window_has_title(session):
        app = session.start()
        harness.expect(app.title() == "KOVA", "title is %r" % app.title())
        harness.expect(app.close() == 0, "exit status is not 0")

    if __name__ == "__main__":
        sys.exit(harness.run_cases(sys.argv[1], [window_has_title]))

Every case gets a fresh ``Session``: its own Xvfb on a free display, its own
temporary HOME with XDG_DATA_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME and
XDG_RUNTIME_DIR inside it, and no session bus (so the theme query finds no portal
and the window is dark). ``Session.start`` runs the binary and waits for its
window; the returned ``Kova`` takes screenshots, sends keys and clicks, and closes
the window the way a window manager does (a WM_DELETE_WINDOW client message).
Starting again in the same session reuses the same HOME, so remembered state and
the data folder carry over. Everything the session started is killed and every
temporary file removed when the case ends, whatever happened.

A Windows build (a binary ending in ".exe") runs under Wine: the loader named in
$KOVA_WINE (default /usr/lib/wine/wine64) in the prefix $KOVA_WINEPREFIX, whose
wineserver the caller keeps running. Each case then points the user's LocalAppData and
RoamingAppData known folders at a profile folder with non-ASCII letters in its
temporary folder, and puts Wine's defaults back at the end.

Tools used: Xvfb, xdotool and ImageMagick's ``import``. Rendering uses Mesa's
software OpenGL.
"""

import contextlib
import json
import os
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import traceback

# The password of the keyring a case starts (Session.start_keyring).
KEYRING_PASSWORD = "kova-e2e-password"

SCREEN_WIDTH = 1600
SCREEN_HEIGHT = 1000


class CaseFailure(Exception):
    """A check of a case did not hold."""


def expect(condition, message):
    """Fails the running case with `message` unless `condition` holds."""
    if not condition:
        raise CaseFailure(message)


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Calls `predicate` until it returns a true value, which is returned; fails the
    case after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise CaseFailure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# --- Pictures ---------------------------------------------------------------------


class Image:
    """An RGB picture: `width`, `height` and `rgb`, the bytes row by row from the top."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = bytes(rgb)

    @staticmethod
    def from_ppm(data):
        """Reads a binary PPM (P6, 8 bits per channel)."""
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        pixels = data[pos + 1:pos + 1 + width * height * 3]
        if len(pixels) != width * height * 3:
            raise ValueError("PPM is truncated")
        return Image(width, height, pixels)

    def pixel(self, x, y):
        """(r, g, b) at column x, row y."""
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, width, height):
        rows = []
        for row in range(y, y + height):
            start = (row * self.width + x) * 3
            rows.append(self.rgb[start:start + width * 3])
        return Image(width, height, b"".join(rows))

    def distinct_colours(self):
        return len({self.rgb[i:i + 3] for i in range(0, len(self.rgb), 3)})

    def mean(self):
        """Mean of each channel, (r, g, b)."""
        n = self.width * self.height
        return tuple(sum(self.rgb[c::3]) / n for c in range(3))

    def stddev(self):
        """Standard deviation of the grey level (the mean of the three channels)."""
        grey = [(self.rgb[i] + self.rgb[i + 1] + self.rgb[i + 2]) / 3 for i in range(0, len(self.rgb), 3)]
        mean = sum(grey) / len(grey)
        return (sum((g - mean) ** 2 for g in grey) / len(grey)) ** 0.5

    def fraction_different(self, other, tolerance=0):
        """The share of pixels whose channels differ from `other`'s by more than
        `tolerance` in at least one channel."""
        if (self.width, self.height) != (other.width, other.height):
            raise ValueError("pictures differ in size")
        differing = 0
        a, b = self.rgb, other.rgb
        for i in range(0, len(a), 3):
            if (abs(a[i] - b[i]) > tolerance or abs(a[i + 1] - b[i + 1]) > tolerance
                    or abs(a[i + 2] - b[i + 2]) > tolerance):
                differing += 1
        return differing / (self.width * self.height)

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.rgb)


# --- A minimal X11 client for the close request -----------------------------------


class _X11:
    """Just enough of the X11 protocol to ask a window to close as a window manager
    does: intern two atoms and send a ClientMessage. Speaks to the server's local
    socket; Xvfb started here takes connections without authorisation."""

    def __init__(self, display_number):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self.sock.connect("/tmp/.X11-unix/X%d" % display_number)
        except OSError:
            self.sock.close()
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.connect("\0/tmp/.X11-unix/X%d" % display_number)
        # Little-endian, protocol 11.0, no authorisation.
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        extra = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        if head[0] != 1:
            raise OSError("X server refused the connection: %r" % extra[:head[1]])
        # The setup: resource ids for this client, and the first screen's root window
        # after the vendor string and the pixmap formats.
        self.resource_base = struct.unpack_from("<I", extra, 4)[0]
        vendor_length, _, _, formats = struct.unpack_from("<HHBB", extra, 16)
        self.root = struct.unpack_from("<I", extra, 32 + (vendor_length + 3) // 4 * 4 + 8 * formats)[0]

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise OSError("X server closed the connection")
            data += chunk
        return data

    def _reply(self, with_data=False):
        while True:
            packet = self._read(32)
            if packet[0] == 0:
                raise OSError("X error code %d" % packet[1])
            if packet[0] == 1:
                data = self._read(struct.unpack_from("<I", packet, 4)[0] * 4)
                return (packet, data) if with_data else packet
            # Anything else is an event; none is selected, but skip it.

    def _round_trip(self):
        """GetInputFocus: every request sent before it has been handled once it answers."""
        self.sock.sendall(struct.pack("<BxH", 43, 1))
        self._reply()

    def intern_atom(self, name):
        raw = name.encode()
        padding = b"\0" * (-len(raw) % 4)
        self.sock.sendall(struct.pack("<BBHHxx", 16, 0, 2 + (len(raw) + 3) // 4, len(raw)) + raw + padding)
        return struct.unpack_from("<I", self._reply(), 8)[0]

    def send_delete_window(self, window):
        protocols = self.intern_atom("WM_PROTOCOLS")
        delete = self.intern_atom("WM_DELETE_WINDOW")
        # ClientMessage, format 32: WM_DELETE_WINDOW, CurrentTime.
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self.sock.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        self._round_trip()

    def viewable(self, window):
        """Whether the window is mapped and all its ancestors are (GetWindowAttributes)."""
        self.sock.sendall(struct.pack("<BxHI", 3, 2, window))
        return self._reply()[26] == 2

    def pixels(self, window, x, y, width, height):
        """The (r, g, b) tuples of a region of a viewable window, row by row (GetImage,
        ZPixmap; a 24-bit visual at 32 bits per pixel, as Xvfb gives)."""
        self.sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, window, x, y, width, height, 0xFFFFFFFF))
        _, data = self._reply(with_data=True)
        return [(data[i + 2], data[i + 1], data[i]) for i in range(0, width * height * 4, 4)]

    def set_wm_state(self, window, state):
        """Sets WM_STATE (1 normal, 3 iconic) as a window manager does."""
        atom = self.intern_atom("WM_STATE")
        self.sock.sendall(struct.pack("<BBHIIIBxxxIII", 18, 0, 8, window, atom, atom, 32, 2, state, 0))
        self._round_trip()

    def own_xsettings(self, block):
        """Acts as the screen's settings manager: a window of this connection owns the
        selection _XSETTINGS_S0 and holds `block` as its _XSETTINGS_SETTINGS. It stays
        the owner while the connection is open."""
        window = self.resource_base | 1
        # CreateWindow: an input-only 1 x 1 window on the root, no attributes.
        self.sock.sendall(struct.pack("<BBHIIhhHHHHII", 1, 0, 8, window, self.root, 0, 0, 1, 1, 0, 2, 0, 0))
        settings = self.intern_atom("_XSETTINGS_SETTINGS")
        padding = b"\0" * (-len(block) % 4)
        self.sock.sendall(struct.pack("<BBHIIIBxxxI", 18, 0, 6 + (len(block) + 3) // 4, window, settings, settings, 8,
                                      len(block)) + block + padding)
        selection = self.intern_atom("_XSETTINGS_S0")
        self.sock.sendall(struct.pack("<BxHIII", 22, 4, window, selection, 0))
        self._round_trip()

    def change_xsettings(self, block):
        """As the settings manager of own_xsettings: replaces its settings with `block`,
        as a desktop does when a setting changes."""
        window = self.resource_base | 1
        settings = self.intern_atom("_XSETTINGS_SETTINGS")
        padding = b"\0" * (-len(block) % 4)
        self.sock.sendall(struct.pack("<BBHIIIBxxxI", 18, 0, 6 + (len(block) + 3) // 4, window, settings, settings, 8,
                                      len(block)) + block + padding)
        self._round_trip()

    def set_mapped(self, window, mapped):
        """MapWindow or UnmapWindow."""
        self.sock.sendall(struct.pack("<BxHI", 8 if mapped else 10, 2, window))
        self._round_trip()

    def close(self):
        self.sock.close()


# --- Windows programs under Wine ----------------------------------------------------


WINE_SHELL_FOLDERS = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
WINE_DEFAULT_FOLDERS = {"Local AppData": r"%USERPROFILE%\AppData\Local", "AppData": r"%USERPROFILE%\AppData\Roaming"}


def _wine_environment():
    return {
        "WINEPREFIX": os.environ["KOVA_WINEPREFIX"],
        "WINEDEBUG": "-all",
        # No Mono or Gecko installers when Wine looks at the prefix.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
    }


def _wine_loader():
    return os.environ.get("KOVA_WINE", "/usr/lib/wine/wine64")


def _windows_path(unix_path):
    """The path as Windows programs under Wine see it (drive Z: is the Unix root)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def _set_wine_shell_folders(env, folder_by_name, work_dir):
    """Sets the user's known-folder locations (REG_EXPAND_SZ values) with one `reg import`."""
    lines = ["Windows Registry Editor Version 5.00", "", "[%s]" % WINE_SHELL_FOLDERS]
    for name, value in folder_by_name.items():
        hex_bytes = (value + "\0").encode("utf-16-le").hex(",")
        lines.append('"%s"=hex(2):%s' % (name, hex_bytes))
    reg_file = os.path.join(work_dir, "folders.reg")
    with open(reg_file, "w", encoding="utf-16") as f:
        f.write("\r\n".join(lines) + "\r\n")
    done = subprocess.run([_wine_loader(), "reg", "import", _windows_path(reg_file)], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    if done.returncode != 0:
        raise CaseFailure("reg import failed: %s" % done.stderr.decode(errors="replace").strip())


# --- The program under test -------------------------------------------------------


class Geometry:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def as_tuple(self):
        return (self.x, self.y, self.width, self.height)

    def __eq__(self, other):
        return self.as_tuple() == other.as_tuple()

    def __repr__(self):
        return "%dx%d+%d+%d" % (self.width, self.height, self.x, self.y)


class Kova:
    """One run of the binary with a window. Made by Session.start."""

    def __init__(self, session, process, window):
        self.session = session
        self.process = process
        self.window = window

    def _xdotool(self, *args, timeout=10):
        return self.session.run_x(["xdotool", *map(str, args)], timeout=timeout)

    def title(self):
        return self._xdotool("getwindowname", self.window).strip()

    def geometry(self):
        """The window's inner rectangle on the screen."""
        values = {}
        for line in self._xdotool("getwindowgeometry", "--shell", self.window).splitlines():
            key, _, value = line.partition("=")
            values[key] = value
        return Geometry(int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def move(self, x, y):
        self._xdotool("windowmove", "--sync", self.window, x, y)

    def resize(self, width, height):
        self._xdotool("windowsize", "--sync", self.window, width, height)

    def screenshot(self, x=None, y=None, width=None, height=None):
        """The window's content, or the region (x, y, width, height) of it in window
        coordinates."""
        if x is None:
            data = self.session.run_x(["import", "-window", str(self.window), "-depth", "8", "ppm:-"], binary=True)
            return Image.from_ppm(data)
        g = self.geometry()
        crop = "%dx%d+%d+%d" % (width, height, g.x + x, g.y + y)
        data = self.session.run_x(["import", "-window", "root", "-crop", crop, "+repage", "-depth", "8", "ppm:-"], binary=True)
        return Image.from_ppm(data)

    def focus(self):
        self._xdotool("windowfocus", "--sync", self.window)

    def key(self, *keys):
        """Presses and releases each key (xdotool key names, e.g. "space") with the
        window focused, through the X test extension as a keyboard would."""
        self.focus()
        self._xdotool("key", "--delay", 30, *keys)

    def key_down(self, key):
        """Holds `key` down (the X server auto-repeats it) until key_up."""
        self.focus()
        self._xdotool("keydown", key)

    def key_up(self, key):
        self._xdotool("keyup", key)

    def type_text(self, text):
        self.focus()
        self._xdotool("type", "--delay", 30, text)

    def click(self, x, y, button=1):
        """A press and release of `button` at (x, y) in window coordinates."""
        self._xdotool("mousemove", "--window", self.window, "--sync", x, y)
        self._xdotool("click", button)

    def running(self):
        return self.process.poll() is None

    def iconify(self):
        """Iconifies the window the way a window manager does: it is unmapped and its
        WM_STATE becomes IconicState."""
        with self.session.x11() as conn:
            conn.set_mapped(self.window, False)
            conn.set_wm_state(self.window, 3)

    def restore(self):
        """Undoes iconify: the window is mapped again in NormalState."""
        with self.session.x11() as conn:
            conn.set_mapped(self.window, True)
            conn.set_wm_state(self.window, 1)

    def cpu_seconds(self):
        """User and system time the process has used so far, in seconds."""
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def request_close(self):
        """Asks the window to close with a WM_DELETE_WINDOW client message."""
        with self.session.x11() as conn:
            conn.send_delete_window(self.window)

    def wait(self, timeout=10):
        """Waits for the process to end; its exit status (negative for a signal)."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise CaseFailure("kova did not exit within %.1f s" % timeout)

    def close(self, timeout=10):
        """request_close, then wait; the exit status."""
        self.request_close()
        return self.wait(timeout)

    def stdout(self):
        return self.session.read_output("stdout")

    def stderr(self):
        return self.session.read_output("stderr")


class Session:
    """A private X server and a temporary HOME for one case. Use it as a context
    manager; it removes everything it made when the block ends."""

    def __init__(self, binary, with_display=True):
        self.binary = os.path.abspath(binary)
        self.with_display = with_display
        self.root = tempfile.mkdtemp(prefix="kova-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.state_home = os.path.join(self.home, ".local", "state")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime_dir = os.path.join(self.root, "runtime")
        for folder in (self.home, self.data_home, self.state_home, self.config_home, self.runtime_dir):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.display_number = None
        self.xvfb = None
        self.processes = []
        self.runs = 0
        self.bus_address = None
        self.keyring_password = None
        self.wine = self.binary.lower().endswith(".exe")
        self.screen = (SCREEN_WIDTH, SCREEN_HEIGHT)
        self.settings_manager = None
        # Under Wine: the Windows user profile of this case, with non-ASCII letters.
        self.profile = os.path.join(self.root, "J\u00fcrgen \u0141\u00f3d\u017a")
        # The account the program runs as (run_as): None for this process's own.
        self.user = None

    # Paths the program uses.
    @property
    def data_dir(self):
        """The program's data folder: $XDG_DATA_HOME/KOVA (under Wine, LocalAppData + KOVA)."""
        if self.wine:
            return os.path.join(self.profile, "AppData", "Local", "KOVA")
        return os.path.join(self.data_home, "KOVA")

    @property
    def database(self):
        return os.path.join(self.data_dir, "kova.sqlite3")

    @property
    def state_dir(self):
        """The shell's remembered state: $XDG_STATE_HOME/KOVA (under Wine, RoamingAppData + KOVA)."""
        if self.wine:
            return os.path.join(self.profile, "AppData", "Roaming", "KOVA")
        return os.path.join(self.state_home, "KOVA")

    def query(self, sql, parameters=()):
        """Rows of a read-only query on the program's database (a list of tuples);
        usable while the program runs."""
        connection = sqlite3.connect("file:%s?mode=ro" % self.database, uri=True, timeout=5)
        try:
            return connection.execute(sql, parameters).fetchall()
        finally:
            connection.close()

    def execute(self, sql):
        """Runs one writing statement on the program's database, as another process
        would (for example to grant consent before a start)."""
        connection = sqlite3.connect(self.database, timeout=5)
        try:
            with connection:
                connection.execute(sql)
        finally:
            connection.close()
        if self.user is not None:
            for name in os.listdir(self.data_dir):
                os.lchown(os.path.join(self.data_dir, name), *self.user)

    def run_as(self, uid, gid):
        """Runs the program from now on as the account `uid` (with the group `gid`),
        which is then given everything this case made: a case run by the superuser
        needs an ordinary account for the file modes and owners to count."""
        self.user = (uid, gid)
        for folder, names, files in os.walk(self.root):
            for name in [folder] + [os.path.join(folder, each) for each in names + files]:
                os.lchown(name, uid, gid)

    def grant_consent_before_start(self):
        """Runs the program once so that its database exists, then stores consent in
        it, as an earlier run with "Enable Local Learning" would have."""
        first = self.start()
        expect(first.close() == 0, "the run that creates the database did not exit cleanly")
        self.execute("INSERT INTO consent(id, granted, ts) VALUES (1, 1, 0)")

    def _inspect(self, *arguments):
        """Runs the inspection tool named in $KOVA_E2E_INSPECT on the data folder;
        the finished process."""
        tool = os.environ.get("KOVA_E2E_INSPECT")
        expect(tool, "KOVA_E2E_INSPECT is not set")
        return subprocess.run([tool, self.data_dir, *arguments], env=self.environment(display=False),
                              capture_output=True, timeout=30)

    def artefact(self, key):
        """The JSON of one sealed artefact ("reward_model", "signature_book",
        "calibration"), opened with the data folder's own key."""
        done = self._inspect(key)
        expect(done.returncode == 0, "artefact %s does not open: %s" % (key, done.stderr.decode().strip()))
        return json.loads(done.stdout)

    def expect_key_unwraps(self):
        """Fails the case unless the data folder's kova.key unwraps for this account."""
        done = self._inspect()
        expect(done.returncode == 0, "kova.key does not unwrap: %s" % done.stderr.decode().strip())

    @contextlib.contextmanager
    def x11(self):
        """A raw X11 connection to this session's server, for a `with` block."""
        conn = _X11(self.display_number)
        try:
            yield conn
        finally:
            conn.close()

    def __enter__(self):
        if self.with_display:
            self._start_xvfb()
        if self.wine:
            self._prepare_wine()
        return self

    def _prepare_wine(self):
        # A wineserver keeps the screen it saw first for the processes after it: each
        # case starts a fresh one, first with this case's display.
        subprocess.run([os.path.join(os.path.dirname(_wine_loader()), "wineserver"), "-k"], env=self.environment(),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        for folder in ("Local", "Roaming"):
            os.makedirs(os.path.join(self.profile, "AppData", folder), exist_ok=True)
        _set_wine_shell_folders(self.environment(), {
            "Local AppData": _windows_path(os.path.join(self.profile, "AppData", "Local")),
            "AppData": _windows_path(os.path.join(self.profile, "AppData", "Roaming")),
        }, self.root)

    def __exit__(self, *exc):
        self.cleanup()
        return False

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.root, "xvfb.log"), "wb")
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 "%dx%dx24" % self.screen, "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)
        finally:
            os.close(write_end)
            log.close()
        text = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_end, "rb", buffering=0) as reader:
            while not text.endswith(b"\n"):
                if time.monotonic() > deadline or self.xvfb.poll() is not None:
                    raise CaseFailure("Xvfb did not start")
                chunk = reader.read(16)
                if not chunk:
                    raise CaseFailure("Xvfb did not report its display")
                text += chunk
        self.display_number = int(text.strip())

    def environment(self, display=True):
        """The environment the program runs with."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_STATE_HOME": self.state_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            # No session bus unless the case serves a colour scheme: the theme query then
            # fails fast and the window is dark.
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address or "unix:path=" + os.path.join(self.runtime_dir, "no-bus"),
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "LANG": "C.UTF-8",
        }
        # Sanitizer settings pass through, so a sanitizer build can run these scripts.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if self.wine:
            env.update(_wine_environment())
        if display and self.display_number is not None:
            env["DISPLAY"] = ":%d" % self.display_number
        return env

    def run_x(self, command, timeout=30, binary=False):
        """Runs a tool against this session's X server; its standard output."""
        env = self.environment()
        try:
            done = subprocess.run(command, env=env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise CaseFailure("%s timed out" % command[0])
        if done.returncode != 0:
            raise CaseFailure("%s failed (%d): %s" % (" ".join(command), done.returncode,
                                                     done.stderr.decode(errors="replace").strip()))
        return done.stdout if binary else done.stdout.decode()

    def _output_path(self, stream):
        return os.path.join(self.root, "run%d.%s" % (self.runs, stream))

    def read_output(self, stream):
        """What the latest run wrote to "stdout" or "stderr"."""
        with open(self._output_path(stream), "rb") as f:
            return f.read().decode(errors="replace")

    def set_display_scale(self, scale):
        """Sets the X resource Xft.dpi to 96 x `scale`, which the window system reads as
        the display's content scale; later runs of the program see it."""
        self.run_x(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                    "Xft.dpi:\t%d\n" % round(96 * scale)])

    def serve_double_click_time(self, milliseconds):
        """Runs a settings manager for the screen whose XSETTINGS hold
        Net/DoubleClickTime = `milliseconds`, as a desktop does, until the case ends; a
        second call changes the setting of the running manager."""
        name = b"Net/DoubleClickTime"
        setting = struct.pack("<BxH", 0, len(name)) + name + b"\0" * (-len(name) % 4) + struct.pack("<Ii", 0, milliseconds)
        block = struct.pack("<BxxxII", 0, 1, 1) + setting
        if self.settings_manager is not None:
            self.settings_manager.change_xsettings(block)  # a change while the program runs
            return
        self.settings_manager = _X11(self.display_number)
        self.settings_manager.own_xsettings(block)

    def serve_color_scheme(self, value):
        """Starts a private session bus with a stand-in for the desktop portal (the tool
        named in $KOVA_E2E_PORTAL) that reports `value` as the colour scheme (0 or 2
        light, 1 dark); later runs of the program use that bus."""
        tool = os.environ.get("KOVA_E2E_PORTAL")
        expect(tool, "KOVA_E2E_PORTAL is not set")
        address = "unix:path=" + os.path.join(self.runtime_dir, "bus")
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">'
                    '<busconfig><type>session</type><listen>%s</listen><auth>EXTERNAL</auth>'
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
                    '<allow own="*"/></policy>'
                    '</busconfig>\n' % address)
        daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.processes.append(daemon)
        wait_until(lambda: os.path.exists(os.path.join(self.runtime_dir, "bus")), 10, what="the session bus")
        portal = subprocess.Popen([tool, address, str(value)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(portal)
        expect(portal.stdout.readline().strip() == b"ready", "the stand-in portal did not start")
        self.bus_address = address

    def start_session_bus(self):
        """Starts a session bus of its own for this case, with the system's session
        configuration (so services such as the keyring could be started on demand);
        later runs of the program use it."""
        address = "unix:path=" + os.path.join(self.runtime_dir, "bus")
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--address=" + address, "--nofork", "--nopidfile"],
                                  env=self.environment(display=False), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(daemon)
        wait_until(lambda: os.path.exists(os.path.join(self.runtime_dir, "bus")), 10, what="the session bus")
        self.bus_address = address

    def start_keyring(self, password=KEYRING_PASSWORD):
        """Starts GNOME Keyring (its secrets part) on this case's session bus, started
        first when there is none: its login collection in this case's HOME is made, or
        opened, with `password`, as a login does."""
        if self.bus_address is None:
            self.start_session_bus()
        env = self.environment(display=False)
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        keyring.stdin.write(password.encode())
        keyring.stdin.close()
        self.processes.append(keyring)
        wait_until(self.keyring_running, 10, what="the keyring")
        self.keyring_password = password

    def keyring_running(self):
        """Whether a program owns the Secret Service's name on this case's bus."""
        done = subprocess.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                               "-m", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"],
                              env=self.environment(display=False), capture_output=True, timeout=10)
        return done.returncode == 0 and b"true" in done.stdout

    def keyring(self, action):
        """Locks ("lock") or unlocks ("unlock", with its password) the keyring's login
        collection through the tool named in $KOVA_E2E_KEYRING."""
        tool = os.environ.get("KOVA_E2E_KEYRING")
        expect(tool, "KOVA_E2E_KEYRING is not set")
        env = self.environment(display=False)
        env["KOVA_TEST_KEYRING_PASSWORD"] = self.keyring_password
        done = subprocess.run([tool, action], env=env, capture_output=True, timeout=30)
        expect(done.returncode == 0, "the keyring refused to %s: %s" % (action, done.stderr.decode().strip()))

    def secret_tool(self, *arguments):
        """Runs secret-tool on this case's bus with KOVA's item's attributes after
        `arguments` ("lookup", "clear"); the finished process."""
        return subprocess.run(["secret-tool", *arguments, "xdg:schema", "org.kova.Kova.AccountKey",
                               "uid", str(os.getuid())], env=self.environment(display=False),
                              capture_output=True, timeout=30)

    def artefact_with_account_key(self, key, account_key_hex):
        """The JSON of one sealed artefact, with kova.key unwrapped by the given Linux
        account key (64 hex digits) alone."""
        tool = os.environ.get("KOVA_E2E_INSPECT")
        expect(tool, "KOVA_E2E_INSPECT is not set")
        done = subprocess.run([tool, "--account-key-on-stdin", self.data_dir, key], input=account_key_hex.encode() + b"\n",
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, capture_output=True, timeout=30)
        expect(done.returncode == 0, "artefact %s does not open: %s" % (key, done.stderr.decode().strip()))
        return json.loads(done.stdout)

    def launch(self, env=None):
        """Starts the binary without waiting for a window; the Popen. `env` replaces
        the environment."""
        self.runs += 1
        with open(self._output_path("stdout"), "wb") as out, open(self._output_path("stderr"), "wb") as err:
            command = [_wine_loader(), self.binary] if self.wine else [self.binary]
            account = {} if self.user is None else {"user": self.user[0], "group": self.user[1], "extra_groups": []}
            process = subprocess.Popen(command, env=env if env is not None else self.environment(),
                                       cwd=self.home, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       start_new_session=True, **account)
        self.processes.append(process)
        return process

    def start(self, timeout=30, env=None):
        """Starts the binary and waits until its window "KOVA" is mapped and has drawn
        its first frame; the Kova. `env` replaces the environment."""
        expect(self.display_number is not None, "this session has no display")
        process = self.launch(env)

        def find_window():
            if process.poll() is not None:
                raise CaseFailure("kova exited with %d before showing a window: %s"
                                  % (process.returncode, self.read_output("stderr").strip()))
            # This process's own window: another KOVA may run on the same display.
            found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(process.pid),
                                    "--name", "^KOVA$"],
                                   env=self.environment(), capture_output=True, timeout=10)
            ids = found.stdout.decode().split()
            return int(ids[0]) if found.returncode == 0 and ids else None

        window = wait_until(find_window, timeout, interval=0.1, what="the KOVA window")
        app = Kova(self, process, window)
        # The first swap has happened once the window no longer shows only one colour.
        wait_until(lambda: app.screenshot().distinct_colours() > 1, timeout, interval=0.2,
                   what="the first frame to be drawn")
        return app

    def cleanup(self):
        for process in self.processes:
            _stop(process)
        if self.settings_manager is not None:
            self.settings_manager.close()
        if self.wine:
            try:
                _set_wine_shell_folders(self.environment(), WINE_DEFAULT_FOLDERS, self.root)
            except (CaseFailure, OSError, subprocess.TimeoutExpired):
                pass  # the next case sets its own folders
        if self.xvfb is not None:
            _stop(self.xvfb)
        shutil.rmtree(self.root, ignore_errors=True)


def _stop(process):
    if process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


# --- Running cases ----------------------------------------------------------------


def run_cases(binary, cases, with_display=True):
    """Runs each case (a function taking a Session) in a fresh Session, prints one
    line per case and a final "N passed, M failed"; the exit status for the script
    (0 when every case passed)."""
    passed = failed = 0
    for case in cases:
        name = case.__name__
        started = time.monotonic()
        try:
            session = Session(binary, with_display=getattr(case, "with_display", with_display))
            session.screen = getattr(case, "screen", session.screen)
            with session:
                case(session)
        except CaseFailure as failure:
            failed += 1
            print("FAIL %s: %s" % (name, failure), flush=True)
        except Exception:
            failed += 1
            print("FAIL %s: unexpected error\n%s" % (name, traceback.format_exc()), flush=True)
        else:
            passed += 1
            print("ok   %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def on_screen(width, height):
    """Marks a case whose X server has a screen of width x height pixels."""
    def mark(case):
        case.screen = (width, height)
        return case
    return mark


def without_display(case):
    """Marks a case that needs no X server."""
    case.with_display = False
    return case


def main_usage():
    if len(sys.argv) != 2:
        print("usage: %s <path to kova>" % sys.argv[0], file=sys.stderr)
        sys.exit(2)
    return sys.argv[1]
