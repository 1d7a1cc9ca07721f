#!/usr/bin/env python3
"""Time to the grid's first frame of the real program with the 205 built-in games installed, their pictures
(the catalogue's real bytes) served over HTTPS behind a proxy that adds a round trip of 100 ms:

  first start      a new home: every picture is downloaded and every icon made
  second start     the same home again: everything is stored
  stalled, first   a new home where four of the games are the user's, their pictures on a second host that
                   accepts the connections and never answers
  stalled, next    the same home again

The program runs unchanged: libcurl takes the proxy from https_proxy, and the proxy tunnels every HTTPS
connection to a local server whose certificate a private authority signed; that authority is added to the
system's bundle inside a private mount namespace (so this needs root), in a private network namespace where
port 1122 is free. The screen is an Xvfb of its own, watched by first_frame_watch.

  sudo python3 bench/first_start.py [--program build/release/marrowlume] [--runs 3]

--program may name an older build, to compare; --limit caps a start that never shows its grid.
"""
import argparse
import asyncio
import csv
import http.server
import select
import os
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATALOGUE = os.path.normpath(os.path.join(ROOT, "..", "shared", "catalogue"))
INSIDE = "MARROWLUME_FIRST_START_INSIDE"
PICTURE_HOST = "raw.githubusercontent.com"
STALLED_HOST = "stalled.example"


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build/release/marrowlume"))
    parser.add_argument("--watch", default=os.path.join(ROOT, "build/release/bench/first_frame_watch"))
    parser.add_argument("--catalogue", default=CATALOGUE)
    parser.add_argument("--rtt", type=float, default=0.1, help="round trip in seconds (default 0.1)")
    parser.add_argument("--runs", type=int, default=1, help="runs of each row (default 1)")
    parser.add_argument("--limit", type=float, default=120, help="seconds a start may take (default 120)")
    parser.add_argument("--stalled", type=int, default=4, help="pictures on the stalled host (default 4)")
    parser.add_argument("--no-stalled", action="store_true", help="leave out the stalled rows")
    return parser.parse_args()


# ---- the picture host ----

class Host:
    """Serves the catalogue's pictures by their address's path over HTTPS, keeping connections open; as the
    stalled host, it accepts requests and never answers them."""

    def __init__(self, pictures, certificate, key):
        self.pictures = pictures  # path -> file
        self.lock = threading.Lock()
        self.requests = 0
        self.answering = 0
        self.last_request = time.monotonic()
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *arguments):
                pass

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                stalled = self.headers.get("Host", "").split(":")[0] == STALLED_HOST
                with host.lock:
                    host.requests += 1
                    host.answering += 1
                    host.last_request = time.monotonic()
                try:
                    if stalled:
                        # Accepted, never answered, until the client gives up and closes the connection.
                        self.close_connection = True
                        while True:
                            readable, _, _ = select.select([self.connection], [], [], 1)
                            if readable:
                                try:
                                    if not self.connection.recv(1):
                                        return
                                except (OSError, ssl.SSLError):
                                    return
                    file = host.pictures.get(path)
                    if file is None:
                        self.send_error(404)
                        return
                    with open(file, "rb") as f:
                        body = f.read()
                    self.send_response(200)
                    self.send_header("Content-Type", "image/jpeg" if file.endswith(".jpg") else "image/png")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                finally:
                    with host.lock:
                        host.answering -= 1

        self.connections = 0

        class Server(http.server.ThreadingHTTPServer):
            def process_request(self, request, client_address):
                with host.lock:
                    host.connections += 1
                super().process_request(request, client_address)

        self.server = Server(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def quiet_for(self, seconds):
        """Whether no request came for `seconds` and none is being answered (a stalled one until its client left)."""
        with self.lock:
            return time.monotonic() - self.last_request >= seconds and self.answering <= 0


# ---- the proxy that adds the round trip ----

class DelayingProxy:
    """An HTTP proxy that takes CONNECT to any host and tunnels it to the picture host, each direction's data
    delivered half a round trip after it arrived (in order, without a bandwidth limit)."""

    def __init__(self, target_port, rtt):
        self.target_port = target_port
        self.half = rtt / 2
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()
        threading.Thread(target=self.run, args=(ready,), daemon=True).start()
        ready.wait()

    def run(self, ready):
        asyncio.set_event_loop(self.loop)
        server = self.loop.run_until_complete(asyncio.start_server(self.client, "127.0.0.1", 0))
        self.port = server.sockets[0].getsockname()[1]
        ready.set()
        self.loop.run_forever()

    async def pipe(self, reader, writer):
        queue = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await queue.get()
                delay = due - self.loop.time()
                if delay > 0:
                    await asyncio.sleep(delay)
                if data is None:
                    break
                writer.write(data)
                await writer.drain()
            writer.close()

        delivering = asyncio.ensure_future(deliver())
        try:
            while True:
                data = await reader.read(65536)
                queue.put_nowait((self.loop.time() + self.half, data or None))
                if not data:
                    break
        except ConnectionError:
            queue.put_nowait((self.loop.time(), None))
        await delivering

    async def client(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
            writer.close()
            return
        if not head.startswith(b"CONNECT "):
            writer.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            writer.close()
            return
        # The proxy's answer to CONNECT comes a round trip after the request, as from a proxy far away.
        await asyncio.sleep(2 * self.half)
        target_reader, target_writer = await asyncio.open_connection("127.0.0.1", self.target_port)
        writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        await writer.drain()
        await asyncio.gather(self.pipe(reader, target_writer), self.pipe(target_reader, writer),
                             return_exceptions=True)


# ---- the machine ----

def run(command, **options):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **options)


def private_authority(directory):
    """A certificate for the picture hosts signed by a new authority, added to the system's bundle."""
    ca_key, ca, key, request, certificate = (os.path.join(directory, n) for n in
                                             ("ca.key", "ca.pem", "host.key", "host.csr", "host.pem"))
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Marrowlume bench authority"])
    run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out",
         request, "-subj", f"/CN={PICTURE_HOST}"])
    extensions = os.path.join(directory, "host.ext")
    with open(extensions, "w") as f:
        f.write(f"subjectAltName=DNS:{PICTURE_HOST},DNS:{STALLED_HOST}\n")
    run(["openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out",
         certificate, "-days", "2", "-extfile", extensions])
    bundle = os.path.join(directory, "bundle.pem")
    system_bundle = "/etc/ssl/certs/ca-certificates.crt"
    with open(bundle, "wb") as out:
        with open(system_bundle, "rb") as f:
            out.write(f.read())
        with open(ca, "rb") as f:
            out.write(b"\n" + f.read())
    run(["mount", "--bind", bundle, system_bundle])
    return certificate, key


def catalogue_pictures(catalogue):
    pictures = {}
    with open(os.path.join(catalogue, "sources.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            pictures[urllib.parse.urlsplit(row["raw_url"]).path] = os.path.join(catalogue, row["local_file"])
    return pictures


def builtin_games():
    with open(os.path.join(ROOT, "data/builtin-games.txt"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    return [lines[i:i + 5] for i in range(0, len(lines) - 4, 5)]


def install_games(library, games):
    """A folder under `library` for each game, holding its executable and identifying file (empty)."""
    for number, (name, executable, identifier, _, _) in enumerate(games):
        folder = os.path.join(library, f"{number:03d} " + "".join(c if c.isalnum() else "_" for c in name))
        for relative in {executable, identifier}:
            path = os.path.join(folder, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "a").close()


def make_home(directory, games, stalled):
    """A home whose one scanned folder holds an installation of every built-in game; the `stalled` games are
    defined again by the user, with their pictures' addresses on the stalled host."""
    home = os.path.join(directory, "home")
    shutil.rmtree(home, ignore_errors=True)
    library = os.path.join(home, "Games")
    install_games(library, games)
    os.makedirs(os.path.join(home, ".marrowlume"), mode=0o700)
    with open(os.path.join(home, ".marrowlume/settings.txt"), "w") as f:
        f.write(library + "/*")
    if stalled:
        with open(os.path.join(home, ".marrowlume/games.txt"), "w", encoding="utf-8") as f:
            for name, executable, identifier, region, url in stalled:
                address = url.replace(f"https://{PICTURE_HOST}/", f"https://{STALLED_HOST}/")
                f.write("\n".join((name, executable, identifier, region, address)) + "\n")
    return home


def start_xvfb():
    for number in range(120, 200):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
                                   "-br"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return server, f":{number}"
            if server.poll() is not None:
                break
            time.sleep(0.05)
        server.kill()
    sys.exit("first_start: could not start Xvfb")


def first_frame(arguments, home, host, proxy_port, environment, settle):
    """Seconds from the program's start to its grid's first frame (None past the limit); then, with `settle`,
    waits until the host has been quiet for a while so that every download of the start is done."""
    watcher = subprocess.Popen([arguments.watch, "dark"], stdout=subprocess.PIPE, text=True, env=environment)
    if watcher.stdout.readline().strip() != "dark":
        sys.exit("first_start: the watcher could not read the screen")
    log = open(os.path.join(os.path.dirname(home), "program.log"), "a")
    started = time.monotonic()
    program = subprocess.Popen([arguments.program], stdout=log, stderr=subprocess.STDOUT,
                               env=dict(environment, HOME=home, https_proxy=f"http://127.0.0.1:{proxy_port}"))
    shown = None
    try:
        out, _ = watcher.communicate(timeout=arguments.limit)
        shown = float(out.strip()) - started
    except subprocess.TimeoutExpired:
        watcher.kill()
        watcher.wait()
    if settle and shown is not None:
        deadline = time.monotonic() + arguments.limit
        while not host.quiet_for(2) and time.monotonic() < deadline:
            time.sleep(0.2)
    program.send_signal(signal.SIGTERM)
    killer = threading.Timer(10, program.kill)
    killer.start()
    _, status, usage = os.wait4(program.pid, 0)
    killer.cancel()
    program.returncode = os.waitstatus_to_exitcode(status)
    log.close()
    if program.returncode not in (0, -signal.SIGTERM):
        print(f"  (the program ended with {program.returncode}; see {log.name})")
    return shown, usage.ru_utime + usage.ru_stime


def inside(arguments):
    run(["ip", "link", "set", "lo", "up"])
    directory = tempfile.mkdtemp(prefix="marrowlume-first-start-")
    try:
        certificate, key = private_authority(directory)
        games = builtin_games()
        pictures = catalogue_pictures(arguments.catalogue)
        missing = [g[0] for g in games if urllib.parse.urlsplit(g[4]).path not in pictures]
        if missing:
            sys.exit(f"first_start: no picture in the catalogue for {', '.join(missing)}")
        host = Host(pictures, certificate, key)
        proxy = DelayingProxy(host.port, arguments.rtt)
        xvfb, display = start_xvfb()
        environment = dict(os.environ, DISPLAY=display)
        environment.pop(INSIDE, None)
        stalled_games = [games[i * len(games) // arguments.stalled] for i in range(arguments.stalled)]
        labels = ["first start", "second start", "stalled host, first start", "stalled host, next start"]
        rows = {label: [] for label in labels}  # (seconds to the grid, CPU seconds, requests, connections)
        try:
            for _ in range(arguments.runs):
                for stalled in (False, True) if not arguments.no_stalled else (False,):
                    home = make_home(directory, games, stalled_games if stalled else [])
                    for label, settle in zip(labels[2:] if stalled else labels[:2], (True, False)):
                        requests, connections = host.requests, host.connections
                        shown, cpu = first_frame(arguments, home, host, proxy.port, environment, settle)
                        rows[label].append((shown, cpu, host.requests - requests, host.connections - connections))
        finally:
            xvfb.kill()
            xvfb.wait()
        print(f"{len(games)} built-in games, round trip {arguments.rtt * 1000:.0f} ms, "
              f"{arguments.stalled} pictures on a host that never answers in the stalled rows; "
              f"program {arguments.program}")
        print(f"{'row':28} {'median s':>9} {'min':>7} {'max':>7} {'CPU s':>7} {'requests':>9} {'connections':>12}")
        for label, runs in rows.items():
            if not runs:
                continue
            shown = [run[0] for run in runs if run[0] is not None]
            cpu = statistics.median(run[1] for run in runs)
            requests = statistics.median(run[2] for run in runs)
            connections = statistics.median(run[3] for run in runs)
            if len(shown) < len(runs):
                print(f"{label:28} {'> %.0f' % arguments.limit:>9} (no grid within the limit in "
                      f"{len(runs) - len(shown)} of {len(runs)} runs)")
            if shown:
                print(f"{label:28} {statistics.median(shown):9.2f} {min(shown):7.2f} {max(shown):7.2f} {cpu:7.2f} "
                      f"{requests:9.0f} {connections:12.0f}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def run_inside(variable, namespaces, body, refusal):
    """Runs `body` inside private namespaces (unshare's `namespaces`): the script starts itself again there,
    marked by the environment variable `variable`. Needs root, else ends with `refusal`."""
    if os.environ.get(variable):
        body()
        return
    if os.geteuid() != 0:
        sys.exit(refusal)
    os.execvp("unshare", ["unshare", *namespaces, "env", f"{variable}=1", sys.executable] + sys.argv)


def main():
    arguments = parse_arguments()
    for path in (arguments.program, arguments.watch):
        if not os.access(path, os.X_OK):
            sys.exit(f"first_start: {path} is missing: build the release preset first")
    run_inside(INSIDE, ["--mount", "--net", "--propagation", "private"], lambda: inside(arguments),
               "first_start: needs root (a private mount namespace for the authority, a network one for port 1122)")


if __name__ == "__main__":
    main()
