#!/usr/bin/env python3
"""Batch mode against what outside can stall it: the figures the performance page quotes.

  bench/batch_stall.py UTILITY [CASE ...]

Cases (all when none is named):
  reader     the other hosts' pace beside a flooding host, with standard output read at once, read
             at 1 MB/s, and never read (then the time from SIGINT to the end)
  lookup     a name whose lookup never ends beside three modems, in a namespace whose resolver
             never answers: the modems' pace, the time from SIGINT (at 2 s) to the end
  loss       20 hosts behind a link that drops every other SYN (nft, in a namespace): how many end
             NO SESSION with the default connect timeout and with --connect-timeout 3000

Hosts are scripted here on loopback, or inside network namespaces made here (root, ip, nft).
"""
import os, select, signal, socket, statistics, subprocess, sys, tempfile, threading, time

LINES = 20
COMMANDS = "".join(f"AT+LINE{i}\n" for i in range(LINES))


class Modem(threading.Thread):
    """Accepts one session, stamps the arrival of each line, answers OK."""

    def __init__(self, address="127.0.0.1"):
        super().__init__(daemon=True)
        self.server = socket.socket()
        self.server.bind((address, 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.accepted = None
        self.stamps = []
        self.closed = False

    def run(self):
        conn, _ = self.server.accept()
        self.accepted = time.monotonic()
        pending = b""
        while True:
            data = conn.recv(4096)
            if not data:
                break
            now = time.monotonic()
            pending += data
            while b"\n" in pending:
                _, pending = pending.split(b"\n", 1)
                self.stamps.append(now)
                conn.sendall(b"OK\r\n")
        self.closed = True

    def overruns(self):
        if self.accepted is None or not self.stamps:
            return []
        marks = [self.accepted + 0.3] + [s + 0.5 for s in self.stamps[:-1]]
        return [(s - m) * 1000 for s, m in zip(self.stamps, marks)]


class Flooder(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]

    def run(self):
        conn, _ = self.server.accept()
        line = b"x" * 78 + b"\r\n"
        block = line * 1000
        try:
            while True:
                conn.sendall(block)
        except OSError:
            pass


def pace(modems):
    values = sorted(v for m in modems for v in m.overruns())
    if not values:
        return "no lines"
    p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
    return f"median {statistics.median(values):.1f} ms, p99 {p99:.1f} ms over {len(values)} waits"


def command_file(folder):
    path = os.path.join(folder, "commands.txt")
    with open(path, "w") as out:
        out.write(COMMANDS)
    return path


def reader_case(utility, folder, mode):
    modems = [Modem() for _ in range(3)]
    flooder = Flooder()
    for host in modems + [flooder]:
        host.start()
    args = [utility, "--batch", "--file", command_file(folder), "--settle", "200",
            "--host", f"127.0.0.1:{flooder.port}"]
    for m in modems:
        args += ["--host", f"127.0.0.1:{m.port}"]
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(args, stdout=write_end, stderr=subprocess.DEVNULL)
    os.close(write_end)
    stop = threading.Event()

    def read(rate):
        while not stop.is_set():
            ready, _, _ = select.select([read_end], [], [], 0.1)
            if ready:
                if not os.read(read_end, 65536 if rate is None else 10000):
                    return
                if rate is not None:
                    time.sleep(10000 / rate)

    if mode != "never":
        threading.Thread(target=read, args=(None if mode == "at once" else 1_000_000,),
                         daemon=True).start()
    deadline = time.monotonic() + 0.3 + LINES * 0.5 + 5
    while time.monotonic() < deadline and not all(m.closed for m in modems):
        time.sleep(0.05)
    end = ""
    time.sleep(0.5)
    started = time.monotonic()
    proc.send_signal(signal.SIGINT)
    try:
        proc.wait(timeout=10)
        end = f"; SIGINT to exit {1000 * (time.monotonic() - started):.0f} ms (exit {proc.returncode})"
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        end = "; SIGINT did not end it within 10 s (killed)"
    stop.set()
    os.close(read_end)
    print(f"  reader {mode:>9}: the other hosts' pace {pace(modems)}{end}")


def setns(fd):
    """Moves this thread into the network namespace open at fd (os.setns is newer than Debian's)."""
    import ctypes
    if ctypes.CDLL(None, use_errno=True).setns(fd, 0x40000000) != 0:
        raise OSError(ctypes.get_errno(), "setns")


def ns(name, *cmd):
    return subprocess.run(["ip", "netns", "exec", name, *cmd], check=True)


def lookup_case(utility, folder):
    name = f"ttustall{os.getpid()}"
    etc = f"/etc/netns/{name}"
    os.makedirs(etc)
    with open(f"{etc}/resolv.conf", "w") as out:
        out.write("nameserver 127.0.0.53\noptions timeout:5 attempts:2\n")
    subprocess.run(["ip", "netns", "add", name], check=True)
    try:
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        # The hosts and the silent resolver live in the namespace: enter it on this thread.
        fd = os.open(f"/var/run/netns/{name}", os.O_RDONLY)
        home = os.open("/proc/self/ns/net", os.O_RDONLY)
        setns(fd)
        modems = [Modem() for _ in range(3)]
        silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        silent.bind(("127.0.0.53", 53))
        setns(home)
        for m in modems:
            m.start()
        args = ["ip", "netns", "exec", name, utility, "--batch", "--file",
                command_file(folder), "--settle", "200", "--host", "hangs.example.test"]
        for m in modems:
            args += ["--host", f"127.0.0.1:{m.port}"]
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        started = time.monotonic()
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        stopped = 1000 * (time.monotonic() - started)
        done = sum(len(m.stamps) for m in modems)
        print(f"  lookup that never ends: SIGINT at 2 s to exit {stopped:.0f} ms "
              f"(exit {proc.returncode}); the modems got {done} lines by then, pace {pace(modems)}")
    finally:
        subprocess.run(["ip", "netns", "delete", name])
        subprocess.run(["rm", "-rf", etc])


def loss_case(utility, folder):
    name = f"ttuloss{os.getpid()}"
    subprocess.run(["ip", "netns", "add", name], check=True)
    try:
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        rules = ("add table inet t; add chain inet t in { type filter hook input priority 0; }; "
                 "add rule inet t in tcp flags & (syn|ack) == syn numgen inc mod 2 == 0 drop")
        ns(name, "nft", rules)
        fd = os.open(f"/var/run/netns/{name}", os.O_RDONLY)
        home = os.open("/proc/self/ns/net", os.O_RDONLY)
        for timeout in (None, "3000"):
            setns(fd)
            modems = [Modem() for _ in range(20)]
            setns(home)
            for m in modems:
                m.start()
            args = ["ip", "netns", "exec", name, utility, "--batch", "--file",
                    command_file(folder), "--settle", "0"]
            if timeout:
                args += ["--connect-timeout", timeout]
            for m in modems:
                args += ["--host", f"127.0.0.1:{m.port}"]
            result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    text=True)
            table = result.stderr
            no_session = sum(1 for line in table.splitlines() if line.endswith("NO SESSION"))
            exact = sum(1 for m in modems if len(m.stamps) == LINES)
            label = f"--connect-timeout {timeout}" if timeout else "the default 300 ms"
            print(f"  50 % of SYNs dropped, 20 hosts, {label}: {no_session} NO SESSION, "
                  f"{exact} got every line (exit {result.returncode})")
    finally:
        subprocess.run(["ip", "netns", "delete", name])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    utility = os.path.abspath(sys.argv[1])
    cases = sys.argv[2:] or ["reader", "lookup", "loss"]
    with tempfile.TemporaryDirectory() as folder:
        if "reader" in cases:
            for mode in ("at once", "1 MB/s", "never"):
                reader_case(utility, folder, mode)
        if "lookup" in cases:
            lookup_case(utility, folder)
        if "loss" in cases:
            loss_case(utility, folder)


if __name__ == "__main__":
    main()
