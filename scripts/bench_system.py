#!/usr/bin/env python3
"""The running programs measured from outside; see scripts/bench-system.sh.

Usage: bench_system.py BIN_DIR [--long] [--only FIGURE]
FIGURE: latency, idle, idle-full, memory, start, load, uploads, drain, stop,
noise, network-latency or clinic.

Plays four instruments on pseudo-terminals it owns (behind ser2net on
127.0.0.1 for the network figures), runs calvetor-captured
(and the window CalvetorCapture on Qt's offscreen platform) from a throw-away
program folder, watches the output folders with inotify and reads the
programs' use of the machine from /proc. Prints markdown table rows
"| Figure | Measured | Goal | Ratio |" on standard output and its progress on
standard error. Standard library only.
"""
import ctypes
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import tty

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(SOURCE, "tests", "corpus")

# The four channels: model, recorded message, whether the EMR input folder
# of the channel is watched. All run at 115200 baud.
CHANNELS = [
    ("NV-310", "NV-310/both-eyes.msg", False),
    ("NV-810(USB)", "NV-810/both-eyes-with-pd.msg", False),
    ("AutoDioptrixMS", "AutoDioptrixMS/all-blocks.msg", True),
    ("DioptrixQrx", "DioptrixQrx/all-blocks.msg", True),
]
BAUD = 115200
QUIET_PERIOD = 0.050
# An instrument leaves the line quiet a little longer than the program waits,
# so that a late timer never joins two messages.
GAP = QUIET_PERIOD + 0.010

LATENCY_MESSAGES = 200
IDLE_SECONDS = 60
# Files an EMR share keeps beside its orders, none of which is ever taken:
# per input folder, half named like the program's own output documents,
# half of other kinds.
FULL_FOLDER_FILES = 50_000
MEMORY_MESSAGES = 10_000
START_RUNS = 10
LOAD_SECONDS = 30
LONG_LOAD_SECONDS = 600
CLINIC_FOLDERS = 10

ROUTINE_LINES = ("Device ", "calvetor-captured: serving", "calvetor-captured: stopped",
                 "This plugin does not support")

IN_MOVED_FROM = 0x40
libc = ctypes.CDLL(None, use_errno=True)


def say(text):
    print("bench-system: " + text, file=sys.stderr, flush=True)


class Inotify:
    """Documents renamed into the output folders, one count per folder.

    A document is written as a hidden temporary file and renamed to its
    name; the move of the temporary is counted. Renames to the same name
    would not do: the kernel merges like events that are not yet read.
    """

    def __init__(self, folders):
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.index = {}
        for index, folder in enumerate(folders):
            watch = libc.inotify_add_watch(self.fd, folder.encode(), IN_MOVED_FROM)
            if watch < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch " + folder)
            self.index[watch] = index
        self.counts = [0] * len(folders)

    def read(self):
        """The indexes of the folders that received a document, in order."""
        arrived = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return arrived
            offset = 0
            while offset < len(data):
                watch, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                temporary = name.startswith(b".") and b".xml." in name
                if mask & IN_MOVED_FROM and temporary and watch in self.index:
                    self.counts[self.index[watch]] += 1
                    arrived.append(self.index[watch])


class Instrument:
    """A pseudo-terminal whose far end the program opens as its port."""

    def __init__(self, link, message):
        self.master, slave = os.openpty()
        self.link = link
        self.message = message
        tty.setraw(slave)
        name = os.ttyname(slave)
        # With nobody holding the far end open, the master shows a hang-up
        # until the program opens its port.
        os.close(slave)
        os.set_blocking(self.master, False)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(name, link)

    def opened(self):
        poller = select.poll()
        poller.register(self.master, 0)
        return not any(event & select.POLLHUP for _, event in poller.poll(0))

    def drain(self):
        """Reads the acknowledgements the program sends back."""
        try:
            while os.read(self.master, 4096):
                pass
        except (BlockingIOError, OSError):
            pass

    def write(self, data):
        while data:
            try:
                data = data[os.write(self.master, data):]
            except BlockingIOError:
                time.sleep(0.0005)
                self.drain()

    def close(self):
        os.close(self.master)
        if os.path.lexists(self.link):
            os.unlink(self.link)


class Site:
    """A program folder for `channels`, with its ports and folders. A
    channel's CommPort is its pseudo-terminal's link unless `comm_ports`
    names another (a device server serving that pseudo-terminal)."""

    def __init__(self, root, channels=CHANNELS, comm_ports=None):
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "runtime")  # the one-instance lock
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        for name in os.listdir(os.path.join(SOURCE, "site")):
            if name.endswith(".xml"):
                shutil.copy(os.path.join(SOURCE, "site", name), self.home)
        self.outputs, self.ports, self.messages, self.inputs = [], [], [], []
        sections = []
        for number, (model, message, has_input) in enumerate(channels, start=1):
            output = os.path.join(root, "out%d" % number)
            os.makedirs(output)
            inputs = os.path.join(root, "in%d" % number)
            if has_input:
                os.makedirs(inputs)
                self.inputs.append(inputs)
            self.outputs.append(output)
            self.ports.append(os.path.join(root, "port%d" % number))
            with open(os.path.join(CORPUS, message), "rb") as file:
                self.messages.append(file.read())
            sections.append(
                "[%d]\nDeviceActive=Y\nDeviceName=%s\nCommPort=%s\nDataPath=%s/\n"
                "InDataPath=%s\nUniqueXMLFileName=N\nConnection=Local File\nWebDeviceID=\n"
                % (number, model, (comm_ports or {}).get(number, self.ports[-1]), output,
                   inputs + "/" if has_input else ""))
        for number in range(len(channels) + 1, 5):
            sections.append("[%d]\nDeviceActive=N\nDeviceName=NV-310\nCommPort=\nDataPath=\n"
                            "Connection=Local File\n" % number)
        with open(os.path.join(SOURCE, "site", "CalvetorCapture.ini"), encoding="latin-1") as file:
            site = file.read()
        equipment = site[site.index("\n[Equipment]") + 1:site.index('\n["WebConnection.ECP"]')]
        lines = []
        for line in equipment.splitlines():
            fields = line.split(":")
            if "=" in line and len(fields) >= 10 and not line.startswith(";"):
                fields[6] = str(BAUD)
            lines.append(":".join(fields))
        with open(os.path.join(self.home, "CalvetorCapture.ini"), "w", encoding="latin-1") as file:
            file.write("\n".join(sections + lines) + "\n")
        os.chmod(os.path.join(self.home, "CalvetorCapture.ini"), 0o600)

    def plug_in(self):
        return [Instrument(port, message) for port, message in zip(self.ports, self.messages)]

    def start(self, program):
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="offscreen")
        with open(os.path.join(self.home, os.path.basename(program) + ".stderr"), "wb") as log:
            return subprocess.Popen([program, "--home", self.home], env=environment,
                                    stdout=subprocess.DEVNULL, stderr=log)

    def errors(self, program):
        """What the program said besides its port states, its start and stop
        and the offscreen platform's remarks."""
        with open(os.path.join(self.home, os.path.basename(program) + ".stderr"),
                  encoding="latin-1") as file:
            return [line for line in file.read().splitlines()
                    if line and not line.startswith(ROUTINE_LINES)]


def free_ports(count):
    """`count` different TCP ports of 127.0.0.1 that nobody listens on."""
    probes = [socket.socket() for _ in range(count)]
    try:
        for probe in probes:
            probe.bind(("127.0.0.1", 0))
        return [probe.getsockname()[1] for probe in probes]
    finally:
        for probe in probes:
            probe.close()


def listening(port):
    """Whether a TCP socket listens on `port` (state 0A in /proc/net/tcp)."""
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                return True
    return False


class DeviceServer:
    """ser2net on 127.0.0.1: each (port, pseudo-terminal link) pair served
    by Telnet with the COM-PORT option."""

    def __init__(self, root, served):
        program = shutil.which("ser2net") or "/usr/sbin/ser2net"
        config = os.path.join(root, "ser2net.yaml")
        with open(config, "w") as file:
            for index, (port, link) in enumerate(served):
                file.write("connection: &device%d\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                           "  connector: serialdev,%s,9600n81,local\n"
                           % (index, port, os.path.realpath(link)))
        self.process = subprocess.Popen([program, "-n", "-c", config, "-P", config + ".pid"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: all(listening(port) for port, _ in served), 10)

    def stop(self):
        stop(self.process)


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_until(condition, limit):
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            raise RuntimeError("timed out")
        time.sleep(0.001)


def serve(site, program, instruments):
    process = site.start(program)
    try:
        wait_until(lambda: all(i.opened() for i in instruments), 20)
    except RuntimeError:
        stop(process)
        raise RuntimeError("%s did not open its ports: %s" % (program, site.errors(program)))
    return process


def memory(process):
    """VmRSS and VmHWM in MB."""
    values = {}
    with open("/proc/%d/status" % process.pid) as file:
        for line in file:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024
    return values["VmRSS"], values["VmHWM"]


def activity(process):
    """CPU time in seconds and context switches, summed over the threads."""
    cpu, switches = 0.0, 0
    task_folder = "/proc/%d/task" % process.pid
    for task in os.listdir(task_folder):
        try:
            with open(os.path.join(task_folder, task, "schedstat")) as file:
                cpu += int(file.read().split()[0]) / 1e9
            with open(os.path.join(task_folder, task, "status")) as file:
                for line in file:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return cpu, switches


def row(figure, measured, goal, ratio):
    print("| %s | %s | %s | %s |" % (figure, measured, goal, ratio), flush=True)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def send_one_at_a_time(site, program, instruments, count, watch, on_document=None):
    """Sends `count` messages spread over the channels, each as soon as the
    channel's previous document has arrived (its line has been quiet for the
    quiet period by then)."""
    waiting = [False] * len(instruments)
    sent = 0
    last_byte = [0.0] * len(instruments)
    while sent < count or any(waiting):
        for index, instrument in enumerate(instruments):
            if not waiting[index] and sent < count:
                instrument.write(instrument.message)
                last_byte[index] = time.monotonic()
                waiting[index] = True
                sent += 1
        select.select([watch.fd], [], [], 0.002)
        arrived_at = time.monotonic()
        for index in watch.read():
            if on_document:
                on_document(index, arrived_at - last_byte[index])
            waiting[index] = False
        for instrument in instruments:
            instrument.drain()
        now = time.monotonic()
        if any(w and now - last > 10 for w, last in zip(waiting, last_byte)):
            raise RuntimeError("no document came for 10 s: %s" % site.errors(program))
    return sent


def measure_latency(site, bin_dir):
    say("latency: %d messages on one channel" % LATENCY_MESSAGES)
    instruments = site.plug_in()
    program = os.path.join(bin_dir, "calvetor-captured")
    process = serve(site, program, instruments)
    watch = Inotify(site.outputs[:1])
    delays = []
    try:
        send_one_at_a_time(site, program, instruments[:1], LATENCY_MESSAGES, watch,
                           lambda _, delay: delays.append(delay * 1000))
    finally:
        stop(process)
        for instrument in instruments:
            instrument.close()
    median = statistics.median(delays)
    row("Latency: last byte into the pseudo-terminal to document in the folder, median "
        "of %d" % len(delays), "%.1f ms" % median,
        "≤ 55 ms (quiet period 50 ms)", "%.2f" % (median / 55))
    row("Latency, 99th percentile", "%.1f ms" % percentile(delays, 0.99),
        "– (quiet period 50 ms)", "–")


def fill_input_folders(site, count):
    for folder in site.inputs:
        for number in range(count):
            if number % 2:
                name = "NV-310_2025%010d.xml" % number
            else:
                name = "scan-%d.pdf" % number
            with open(os.path.join(folder, name), "wb") as file:
                file.write(b"x")


def empty_input_folders(site):
    for folder in site.inputs:
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))


def measure_idle(site, bin_dir, files=0):
    if files:
        say("idle: filling the two input folders with %s files each" % format(files, ","))
        fill_input_folders(site, files)
    say("idle: %d s with four ports open and two input folders watched" % IDLE_SECONDS)
    instruments = site.plug_in()
    process = serve(site, os.path.join(bin_dir, "calvetor-captured"), instruments)
    try:
        time.sleep(3)  # past start-up
        cpu_before, switches_before = activity(process)
        started = time.monotonic()
        time.sleep(IDLE_SECONDS)
        cpu_after, switches_after = activity(process)
        elapsed = time.monotonic() - started
    finally:
        stop(process)
        for instrument in instruments:
            instrument.close()
        if files:
            empty_input_folders(site)
    share = (cpu_after - cpu_before) / elapsed * 100
    wakeups = (switches_after - switches_before) / elapsed
    folders = ("2 input folders of %s files never taken" % format(files, ",") if files
               else "2 input folders")
    row("Idle CPU, calvetor-captured: 4 ports open, %s, %d s" % (folders, IDLE_SECONDS),
        "%.3f %% of a core" % share, "≤ 0.2 %", "%.2f" % (share / 0.2))
    row("Idle wake-ups, calvetor-captured (context switches of all threads)%s"
        % (", full input folders" if files else ""),
        "%.1f /s" % wakeups, "≤ 10 /s", "%.2f" % (wakeups / 10))


def measure_memory(site, bin_dir, program_name, label, goal):
    say("memory: %s, %d messages over four channels" % (label, MEMORY_MESSAGES))
    instruments = site.plug_in()
    program = os.path.join(bin_dir, program_name)
    process = serve(site, program, instruments)
    watch = Inotify(site.outputs)
    try:
        time.sleep(2)
        after_start, _ = memory(process)
        send_one_at_a_time(site, program, instruments, MEMORY_MESSAGES // 10, watch)
        warm, _ = memory(process)
        send_one_at_a_time(site, program, instruments, MEMORY_MESSAGES - MEMORY_MESSAGES // 10,
                           watch)
        time.sleep(1)
        after, peak = memory(process)
        errors = site.errors(program)
    finally:
        stop(process)
        for instrument in instruments:
            instrument.close()
    if errors:
        say("%s reported: %s" % (label, errors[:5]))
    warm_count, count = format(MEMORY_MESSAGES // 10, ","), format(MEMORY_MESSAGES, ",")
    row("Memory, %s: resident after start / after %s and %s messages (peak)"
        % (label, warm_count, count),
        "%.1f / %.1f / %.1f MB (%.1f MB), %+.1f MB from %s to %s"
        % (after_start, warm, after, peak, after - warm, warm_count, count),
        "≤ %d MB, no growth" % goal, "%.2f" % (peak / goal))


def measure_start(site, bin_dir):
    say("start: %d runs to all ports open" % START_RUNS)
    program = os.path.join(bin_dir, "calvetor-captured")
    times = []
    for _ in range(START_RUNS):
        instruments = site.plug_in()
        started = time.monotonic()
        process = site.start(program)
        try:
            while not all(i.opened() for i in instruments):
                if process.poll() is not None or time.monotonic() - started > 20:
                    raise RuntimeError("the ports were not opened: %s" % site.errors(program))
                time.sleep(0.0002)
            times.append((time.monotonic() - started) * 1000)
        finally:
            stop(process)
            for instrument in instruments:
                instrument.close()
    median = statistics.median(times)
    row("Start, calvetor-captured: program start to all 4 ports open, median of %d (slowest)"
        % len(times), "%.0f ms (%.0f ms)" % (median, max(times)), "≤ 300 ms",
        "%.2f" % (median / 300))


def measure_load(site, bin_dir, seconds):
    """Four calvetor-sim instruments, each sending its message at the baud
    rate over and over for about `seconds`, waiting for the program's
    acknowledgement where the model has one and then for the gap."""
    say("load: four channels at %d baud for %d s" % (BAUD, seconds))
    program = os.path.join(bin_dir, "calvetor-captured")
    watch = Inotify(site.outputs)
    simulators, logs = [], []
    for (model, message_file, _), port, message in zip(CHANNELS, site.ports, site.messages):
        logs.append(port + ".events")
        count = max(1, int(seconds / (len(message) * 10.0 / BAUD + GAP + QUIET_PERIOD)))
        simulators.append(subprocess.Popen(
            [os.path.join(bin_dir, "calvetor-sim"), "--link", port, "--ini",
             os.path.join(site.home, "CalvetorCapture.ini"), "--wait-open",
             "--gap", str(int(GAP * 1000)), model]
            + [os.path.join(CORPUS, message_file)] * count,
            stdout=open(logs[-1], "w"), stderr=subprocess.DEVNULL))
    wait_until(lambda: all(os.path.lexists(port) for port in site.ports), 10)
    process = site.start(program)
    try:
        end = time.monotonic() + seconds * 3 + 60
        while any(simulator.poll() is None for simulator in simulators):
            if time.monotonic() > end:
                raise RuntimeError("the instruments did not finish")
            watch.read()
            time.sleep(0.1)
        sent = 0
        for log in logs:
            with open(log) as file:
                sent += sum(line.startswith("sent ") for line in file)
        # The last documents are still on their way.
        end = time.monotonic() + 5
        while sum(watch.counts) < sent and time.monotonic() < end:
            time.sleep(0.05)
            watch.read()
        watch.read()
        received = sum(watch.counts)
        errors = site.errors(program)
    finally:
        stop(process)
        for simulator in simulators:
            if simulator.poll() is None:
                simulator.kill()
                simulator.wait()
    if errors:
        say("calvetor-captured reported: %s" % errors[:5])
    # Where a message that is not a document went, if anywhere.
    kept = {folder: len(os.listdir(os.path.join(site.home, folder)))
            for folder in ("Unread", "Unsent", "Received")
            if os.path.isdir(os.path.join(site.home, folder))}
    if sent != received:
        say("kept in the program folder: %s" % (kept or "nothing"))
    row("Load: 4 channels at %d baud, messages back to back, %d s" % (BAUD, seconds),
        "%s sent, %s documents, %d lost" % (format(sent, ","), format(received, ","),
                                            sent - received),
        "0 lost", "%d / %s" % (sent - received, format(sent, ",")))


UPLOADS = 5_000
DRAIN_DOCUMENTS = 5_000
DRAIN_SAMPLES = 20
STOP_REPORTS = 5
NOISE_SECONDS = 60
UPLOAD_SERVER = os.path.join(SOURCE, "tests", "capture", "support", "https_upload_server.py")


class UploadService:
    """The tests' HTTPS service on 127.0.0.1, answering "OK" to every upload
    after `delay` seconds and recording nothing but the connections it
    accepts, each with its TLS handshake."""

    def __init__(self, root, delay=0):
        self.folder = os.path.join(root, "service")
        os.makedirs(self.folder)
        self.certificate = os.path.join(self.folder, "server.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", os.path.join(self.folder, "server.key"),
                        "-out", self.certificate],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(self.folder, "answers.json"), "w") as file:
            file.write('[{"status": 200, "reason": "OK", "body": "OK", "delay": %d}]' % delay)
        self.process = subprocess.Popen(
            [sys.executable, UPLOAD_SERVER, self.folder, "0", "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = int(self.process.stdout.readline().split()[1])
        self.url = "https://127.0.0.1:%d/pos/upload?src=calvetor&" % port

    def handshakes(self):
        path = os.path.join(self.folder, "connections")
        return os.path.getsize(path) if os.path.exists(path) else 0

    def stop(self):
        self.process.kill()
        self.process.wait()


def measure_uploads(root, bin_dir):
    """calvetor-bench-upload sends UPLOADS documents in a row to the local
    HTTPS service through the program's transport."""
    driver = os.path.join(bin_dir, "calvetor-bench-upload")
    if not os.access(driver, os.X_OK):
        say("uploads: %s is missing (CALVETOR_BENCHMARKS=ON builds it)" % driver)
        return
    say("uploads: %d in a row to a local HTTPS service" % UPLOADS)
    service = UploadService(root)
    try:
        env = dict(os.environ, NO_PROXY="127.0.0.1")
        result = subprocess.run([driver, service.url, service.certificate, str(UPLOADS)],
                                check=True, stdout=subprocess.PIPE, text=True, env=env)
        seconds = float(result.stdout.split()[3])
        handshakes = service.handshakes()
    finally:
        service.stop()
    rate = UPLOADS / seconds
    row("Uploads in a row to a local HTTPS service, %s documents" % format(UPLOADS, ","),
        "%s documents/s" % format(round(rate), ","), "≥ 1,000 documents/s",
        "%.2f" % (1000 / rate))
    per_hundred = handshakes * 100 / UPLOADS
    row("TLS handshakes per 100 uploads in a row", "%.2f (%d in all)" % (per_hundred, handshakes),
        "≤ 1", "%.2f" % per_hundred)


def use_service(site, service, uploading=()):
    """The site's web connection leads to `service`; the channels numbered in
    `uploading` upload to it."""
    ini = os.path.join(site.home, "CalvetorCapture.ini")
    with open(ini, encoding="latin-1") as file:
        text = file.read()
    for number in uploading:
        section = text.index("[%d]\n" % number)
        at = text.index("Connection=Local File\nWebDeviceID=", section)
        text = (text[:at] + "Connection=ECP\nWebDeviceID=STOP-%d" % number
                + text[at + len("Connection=Local File\nWebDeviceID="):])
    text += ('["WebConnection.ECP"]\nUserName=station\nPassword=\nParameter1=CLINIC\n'
             "URL=%s\nCACertificateFile=%s\n" % (service.url, service.certificate))
    with open(ini, "w", encoding="latin-1") as file:
        file.write(text)


def measure_stop(root, bin_dir):
    """SIGTERM to calvetor-captured while the uploads of STOP_REPORTS reports
    wait for a service that never answers: how long the stop takes."""
    say("stop: %d uploads queued to a service that hangs" % STOP_REPORTS)
    service = UploadService(root, delay=600)
    site = Site(os.path.join(root, "stop"), CHANNELS[:1])
    use_service(site, service, uploading=(1,))
    instruments = site.plug_in()
    program = os.path.join(bin_dir, "calvetor-captured")
    unsent = os.path.join(site.home, "Unsent")
    try:
        process = serve(site, program, instruments)
        for _ in range(STOP_REPORTS):
            instruments[0].write(instruments[0].message)
            time.sleep(GAP * 4)
        wait_until(lambda: os.path.isdir(unsent) and any(
            name.endswith(".xml") for name in os.listdir(unsent)), 30)
        started = time.monotonic()
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=120)
        seconds = time.monotonic() - started
        kept = sum(1 for name in os.listdir(unsent) if name.endswith(".xml"))
        journal = os.path.join(site.home, "Received")
        left = len(os.listdir(journal)) if os.path.isdir(journal) else 0
    finally:
        service.stop()
        for instrument in instruments:
            instrument.close()
    row("Stop with %d uploads queued to a service that hangs" % STOP_REPORTS,
        "%.2f s (%d kept in Unsent/, %d left in the journal)" % (seconds, kept, left),
        "≤ 10 s", "%.2f" % (seconds / 10))


def measure_noise(root, bin_dir):
    """A tonometer's line sends an unreadable message every 10 ms for
    NOISE_SECONDS while a lensmeter beside it goes on: what Unread/ and the
    error log hold afterwards, and whether the lensmeter was still served."""
    say("noise: an unreadable message every 10 ms for %d s" % NOISE_SECONDS)
    site = Site(os.path.join(root, "noise"),
                [("TQ-410", "TQ-410/plain-both-eyes.msg", False), CHANNELS[0]])
    instruments = site.plug_in()
    program = os.path.join(bin_dir, "calvetor-captured")
    noise = b"\x02 garbage that no tonometer sends\r\n\x03"
    sent = 0
    try:
        process = serve(site, program, instruments)
        try:
            end = time.monotonic() + NOISE_SECONDS
            while time.monotonic() < end:
                instruments[0].write(noise)
                sent += 1
                instruments[0].drain()
                time.sleep(0.010)
            watch = Inotify(site.outputs[1:])
            served = send_one_at_a_time(site, program, instruments[1:], 1, watch)
        finally:
            stop(process)
    finally:
        for instrument in instruments:
            instrument.close()
    unread = os.path.join(site.home, "Unread")
    kept = [os.path.join(unread, name) for name in os.listdir(unread)]
    with open(os.path.join(site.home, "CalvetorCapture.err"), encoding="latin-1") as file:
        entries = file.read().count("Error in: ")
    row("Noisy line, %d unreadable messages in %d s: Unread/, error log entries"
        % (sent, NOISE_SECONDS), "%d files, %.1f MB; %d entries; the lensmeter beside it %s"
        % (len(kept), sum(os.path.getsize(path) for path in kept) / 1e6, entries,
           "served" if served else "not served"), "≤ 200 files, ≤ 20 MB", "%.2f"
        % (len(kept) / 200))


def keep_uploads(home, count):
    """`count` documents waiting in the outbox for an upload of channel 2."""
    unsent = os.path.join(home, "Unsent")
    os.makedirs(unsent, mode=0o700)
    with open(os.path.join(SOURCE, "site", "LM_DataTemplate.xml"), "rb") as file:
        document = file.read()
    for number in range(1, count + 1):
        name = "AR_2026121309%04d" % number
        with open(os.path.join(unsent, name + ".xml"), "wb") as file:
            file.write(document)
        with open(os.path.join(unsent, name + ".upload"), "w") as file:
            file.write("[Upload]\nUploadName=%s\nConnection=ECP\nWebDeviceID=DRAIN-2\n"
                       "Device=2\nSequence=%d\n" % (name, number))


def measure_drain(root, bin_dir):
    """calvetor-captured works off DRAIN_DOCUMENTS kept uploads to the local
    HTTPS service while a lensmeter on another channel goes on sending: the
    documents per second of the drain, the TLS handshakes it costs, and the
    latency of the lensmeter's documents meanwhile."""
    say("drain: %d kept documents to a local HTTPS service, a channel capturing beside"
        % DRAIN_DOCUMENTS)
    service = UploadService(root)
    site = Site(os.path.join(root, "drain"), CHANNELS[:1])
    use_service(site, service)
    keep_uploads(site.home, DRAIN_DOCUMENTS)
    unsent = os.path.join(site.home, "Unsent")
    waiting = lambda: sum(1 for name in os.listdir(unsent) if name.endswith(".xml"))
    instruments = site.plug_in()
    program = os.path.join(bin_dir, "calvetor-captured")
    delays = []
    try:
        started = time.monotonic()
        process = serve(site, program, instruments)
        try:
            watch = Inotify(site.outputs)
            while waiting() > DRAIN_DOCUMENTS * 0.9:
                time.sleep(0.01)
            send_one_at_a_time(site, program, instruments, DRAIN_SAMPLES, watch,
                               lambda index, delay: delays.append(delay * 1000))
            wait_until(lambda: waiting() == 0, 600)
            seconds = time.monotonic() - started
        finally:
            stop(process)
    finally:
        service.stop()
        for instrument in instruments:
            instrument.close()
    rate = DRAIN_DOCUMENTS / seconds
    handshakes = service.handshakes()
    row("Drain of %s kept documents to a local HTTPS service (from the start)"
        % format(DRAIN_DOCUMENTS, ","), "%s documents/s, %d TLS handshakes"
        % (format(round(rate), ","), handshakes), "≥ 1,000 documents/s, ≤ 1 per 100",
        "%.2f" % (1000 / rate))
    row("Latency of another channel's documents during the drain, median / max of %d"
        % len(delays), "%.1f / %.1f ms" % (statistics.median(delays), max(delays)), "≤ 1 s",
        "%.2f" % (max(delays) / 1000))


def measure_network_latency(root, bin_dir):
    """The same model on a local pseudo-terminal and behind ser2net by RFC
    2217, one message at a time on each."""
    say("network latency: %d messages on a local port and on rfc2217:// beside it"
        % LATENCY_MESSAGES)
    port, = free_ports(1)
    site = Site(os.path.join(root, "network"), [CHANNELS[0], CHANNELS[0]],
                {2: "rfc2217://127.0.0.1:%d" % port})
    instruments = site.plug_in()
    server = DeviceServer(root, [(port, instruments[1].link)])
    program = os.path.join(bin_dir, "calvetor-captured")
    delays = ([], [])
    try:
        process = serve(site, program, instruments)
        watch = Inotify(site.outputs)
        try:
            send_one_at_a_time(site, program, instruments, 2 * LATENCY_MESSAGES, watch,
                               lambda index, delay: delays[index].append(delay * 1000))
        finally:
            stop(process)
    finally:
        server.stop()
        for instrument in instruments:
            instrument.close()
    local, network = statistics.median(delays[0]), statistics.median(delays[1])
    row("Latency over rfc2217:// (ser2net on loopback) beside a local pseudo-terminal, median "
        "of %d and %d" % (len(delays[1]), len(delays[0])),
        "%.1f ms vs %.1f ms: %+.1f ms" % (network, local,
                                                                          network - local),
        "within 5 ms of the local port", "%.2f" % (max(0.0, network - local) / 5))


def measure_clinic(root, bin_dir):
    """One server for a clinic: program folders of four rfc2217:// channels
    each, all behind one ser2net, idle."""
    say("clinic: %d program folders x 4 rfc2217:// channels, idle %d s"
        % (CLINIC_FOLDERS, IDLE_SECONDS))
    program = os.path.join(bin_dir, "calvetor-captured")
    sites, instruments, served = [], [], []
    all_ports = free_ports(CLINIC_FOLDERS * len(CHANNELS))
    for number in range(CLINIC_FOLDERS):
        ports = all_ports[number * len(CHANNELS):(number + 1) * len(CHANNELS)]
        sites.append(Site(os.path.join(root, "clinic%d" % number), CHANNELS,
                          {channel: "rfc2217://127.0.0.1:%d" % port
                           for channel, port in enumerate(ports, start=1)}))
        instruments.append(sites[-1].plug_in())
        served += [(port, instrument.link) for port, instrument in zip(ports, instruments[-1])]
    server = DeviceServer(root, served)
    processes = []
    try:
        for site, plugged in zip(sites, instruments):
            processes.append(serve(site, program, plugged))
        time.sleep(3)  # past start-up
        before = sum(activity(process)[0] for process in processes)
        started = time.monotonic()
        time.sleep(IDLE_SECONDS)
        cpu = sum(activity(process)[0] for process in processes) - before
        elapsed = time.monotonic() - started
        resident = [memory(process)[0] for process in processes]
    finally:
        for process in processes:
            stop(process)
        server.stop()
        for plugged in instruments:
            for instrument in plugged:
                instrument.close()
    share = cpu / elapsed * 100
    row("Clinic: %d program folders x 4 rfc2217:// channels, idle %d s: CPU of all"
        % (CLINIC_FOLDERS, IDLE_SECONDS), "%.3f %% of a core" % share, "≤ 1 %",
        "%.2f" % (share / 1))
    row("Clinic: memory per instance, resident (largest)",
        "%.1f MB (%.1f MB)" % (statistics.mean(resident), max(resident)), "≤ 20 MB",
        "%.2f" % (max(resident) / 20))


def measure_both_memories(site, bin_dir):
    measure_memory(site, bin_dir, "calvetor-captured", "calvetor-captured", 20)
    measure_memory(site, bin_dir, "CalvetorCapture", "the window CalvetorCapture", 80)


# Each figure and how it is measured, in the order of a whole run; a
# measurement gets the program folder (`site`), the throw-away root, the
# programs' folder and whether the run is a long one.
FIGURES = (
    ("latency", lambda site, root, bin_dir, long_run: measure_latency(site, bin_dir)),
    ("idle", lambda site, root, bin_dir, long_run: measure_idle(site, bin_dir)),
    ("idle-full",
     lambda site, root, bin_dir, long_run: measure_idle(site, bin_dir, FULL_FOLDER_FILES)),
    ("memory", lambda site, root, bin_dir, long_run: measure_both_memories(site, bin_dir)),
    ("start", lambda site, root, bin_dir, long_run: measure_start(site, bin_dir)),
    ("load", lambda site, root, bin_dir, long_run: measure_load(
        site, bin_dir, LONG_LOAD_SECONDS if long_run else LOAD_SECONDS)),
    ("uploads", lambda site, root, bin_dir, long_run: measure_uploads(root, bin_dir)),
    ("drain", lambda site, root, bin_dir, long_run: measure_drain(root, bin_dir)),
    ("stop", lambda site, root, bin_dir, long_run: measure_stop(root, bin_dir)),
    ("noise", lambda site, root, bin_dir, long_run: measure_noise(root, bin_dir)),
    ("network-latency",
     lambda site, root, bin_dir, long_run: measure_network_latency(root, bin_dir)),
    ("clinic", lambda site, root, bin_dir, long_run: measure_clinic(root, bin_dir)),
)
FIGURE_NAMES = [name for name, _ in FIGURES]


def main():
    arguments = sys.argv[1:]
    long_run = "--long" in arguments
    arguments = [a for a in arguments if a != "--long"]
    only = None
    if "--only" in arguments:
        at = arguments.index("--only")
        only = arguments[at + 1] if at + 1 < len(arguments) else ""
        del arguments[at:at + 2]
    if len(arguments) != 1 or (only is not None and only not in FIGURE_NAMES):
        print("usage: bench_system.py BIN_DIR [--long] [--only %s]" % "|".join(FIGURE_NAMES),
              file=sys.stderr)
        return 2
    bin_dir = os.path.abspath(arguments[0])
    wanted = lambda name: only in (None, name)
    needed = ["calvetor-captured"] + (["CalvetorCapture"] if wanted("memory") else []) + (
        ["calvetor-sim"] if wanted("load") else [])
    for program in needed:
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            print("bench-system: %s/%s is missing; build first" % (bin_dir, program),
                  file=sys.stderr)
            return 2
    root = tempfile.mkdtemp(prefix="calvetor-bench-")
    try:
        site = Site(root)
        for name, measure in FIGURES:
            if wanted(name):
                measure(site, root, bin_dir, long_run)
    finally:
        # CALVETOR_BENCH_KEEP=1 keeps the program folders for a look at what
        # a run kept.
        if os.environ.get("CALVETOR_BENCH_KEEP"):
            say("kept the program folders in %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
