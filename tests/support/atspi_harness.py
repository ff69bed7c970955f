"""A private desktop for reading a window the way a screen reader does.

Starts an X server (Xvfb) and a D-Bus session of its own; the session starts
the accessibility bus and the AT-SPI registry (at-spi2-core) on first use, as
a desktop does. Programs launched here register with that registry, and
pyatspi, a client nobody here wrote, reads them.

Tests wait for what they expect (a node, a name, an event) with a long bound
as a safety net, never for a guessed while.

    def body(desktop):                            # Desktop.start() skips (exit 77)
        app = desktop.launch([binary])            # when a tool is missing
        window = desktop.window(desktop.application("binary-name"))
        ...
    run_test(body)
"""

import importlib.util
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
BOUND = 120.0  # seconds: a safety net, far longer than any wait should take


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def eventually(done, bound=BOUND, step=0.02, pump=None):
    """Polls done() until it answers a true value (returned) or bound passes (None)."""
    until = time.monotonic() + bound
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > until:
            return None
        if pump:
            pump()
        time.sleep(step)


def run_test(body):
    """Runs body(desktop) on a fresh private desktop, and says how it went."""
    desktop = Desktop.start()
    try:
        body(desktop)
    finally:
        desktop.stop()
    print("1 passed, 0 failed", flush=True)


def missing_tools():
    missing = [t for t in ("Xvfb", "dbus-daemon") if shutil.which(t) is None]
    launcher = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")
    if not any(os.access(p, os.X_OK) for p in launcher):
        missing.append("at-spi-bus-launcher (at-spi2-core)")
    if importlib.util.find_spec("gi") is None or importlib.util.find_spec("pyatspi") is None:
        missing.append("pyatspi (python3-pyatspi)")
    return missing


class Desktop:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="brem_atspi_")
        self.xvfb = None
        self.bus = None
        self.apps = []
        self.extra = []
        self.env = {}

    @classmethod
    def start(cls):
        missing = missing_tools()
        if missing:
            print("skipped: missing " + ", ".join(missing), flush=True)
            sys.exit(SKIPPED)
        d = cls()
        try:
            d._start_x()
            d._start_bus()
        except BaseException:
            d.stop()
            raise
        # pyatspi finds the bus through these, so they are set before it is imported.
        os.environ.update(d.env)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ.pop("NO_AT_BRIDGE", None)
        return d

    def _start_x(self):
        # Xvfb picks a free display and writes its number to the pipe, so
        # parallel runs never race for one.
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        check(number, "Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

        def accepts():
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                try:
                    s.connect("/tmp/.X11-unix/X" + number)
                    return True
                except OSError:
                    return False
        check(eventually(accepts), "Xvfb takes no connections")

    def _start_bus(self):
        # Its own session, and its own process group: the services the bus
        # starts (the accessibility bus, the registry) go with it.
        env = dict(os.environ, **self.env)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env["XDG_RUNTIME_DIR"] = self.dir
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True,
            start_new_session=True)
        address = self.bus.stdout.readline().strip()
        check(address, "dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env["XDG_RUNTIME_DIR"] = self.dir

    def launch(self, argv, extra_env=None):
        env = dict(os.environ, **self.env)
        env["SDL_VIDEODRIVER"] = "x11"
        # The leak check at exit cannot follow the libraries' own threads
        # (GL driver, D-Bus); memory errors are still caught.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        env.update(extra_env or {})
        out = os.path.join(self.dir, "app%d.out" % len(self.apps))
        with open(out, "w") as f:
            p = subprocess.Popen(argv, env=env, stdout=f, stderr=subprocess.STDOUT)
        p.out_path = out
        self.apps.append(p)
        return p

    def bare_bus(self):
        """The address of a second session bus, one that starts no services."""
        config = os.path.join(self.dir, "bare.conf")
        with open(config, "w") as f:
            f.write("<busconfig><type>session</type><listen>unix:tmpdir=%s</listen>"
                    "<auth>EXTERNAL</auth><policy context='default'>"
                    "<allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/>"
                    "<allow own='*'/></policy></busconfig>"
                    % self.dir)
        p = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                              "--nopidfile", "--print-address=1"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             start_new_session=True)
        self.extra.append(p)
        address = p.stdout.readline().strip()
        check(address, "the bare dbus-daemon did not start")
        return address

    def application(self, name, bound=BOUND):
        """The application registered on the desktop under `name`."""
        import pyatspi

        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.name == name:
                        return app
                except Exception:  # an application that went away meanwhile
                    pass
            return None
        return eventually(find, bound, step=0.05)

    def window(self, application, bound=BOUND):
        """The application's one window, once its first frame is out."""
        if eventually(lambda: application.childCount > 0, bound) is None:
            return None
        check(application.childCount == 1, "%d windows" % application.childCount)
        return application.getChildAtIndex(0)

    def stop(self):
        for p in self.apps:
            if p.poll() is None:
                p.kill()
                p.wait()
        for p in self.extra + [self.bus, self.xvfb]:
            if p is not None and p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(timeout=BOUND)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def output(app):
    """What a launched program has written so far (stdout and stderr)."""
    with open(app.out_path, errors="replace") as f:
        return f.read()


def stop_app(app, bound=BOUND):
    """Ends a window with SIGTERM, as a desktop closes it; answers its exit code and output."""
    app.send_signal(signal.SIGTERM)
    try:
        app.wait(timeout=bound)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
        return None, output(app)
    return app.returncode, output(app)


# ---- reading a tree --------------------------------------------------------------


def walk(node):
    """The node and its descendants, depth first."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(root, role=None, name=None, accessible_id=None):
    """The first node, depth first, with that role name, name and accessible id."""
    for n in walk(root):
        if role is not None and n.getRoleName() != role:
            continue
        if name is not None and n.name != name:
            continue
        if accessible_id is not None and n.accessibleId != accessible_id:
            continue
        return n
    return None


def states(node):
    import pyatspi
    s = node.getState()
    return {pyatspi.stateToString(t) for t in s.getStates()}


def actions(node):
    try:
        a = node.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def press(node, action_name):
    a = node.queryAction()
    names = [a.getName(i) for i in range(a.nActions)]
    check(action_name in names, "%s offers %s, not %s" % (node.name, names, action_name))
    check(a.doAction(names.index(action_name)), "%s refused %s" % (node.name, action_name))


def text(node):
    t = node.queryText()
    return t.getText(0, -1)


def settles_idle(pid, bound=BOUND, stretch=0.6, limit=0.05):
    """Whether the process, once done starting, spends a stretch of `stretch`
    seconds with less than `limit` seconds of CPU: start-up work may take a
    while on a loaded machine, but a window that keeps working never gets there."""
    def quiet():
        start = cpu_seconds(pid)
        time.sleep(stretch)
        return cpu_seconds(pid) - start < limit
    return eventually(quiet, bound, step=0) is not None


def cpu_seconds(pid):
    """User and system time the process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks
