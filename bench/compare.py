#!/usr/bin/python3
"""Measures the program against its peers on this machine and prints each row as a ratio (ours / peer).

Run with the system Python (it has Debian's python3-pil) from the repository root, on an otherwise idle machine:

    /usr/bin/python3 bench/compare.py [--pairs N] [--rows hash,scale,icons,frame]

Every ratio comes from N pairs (at least 5) run alternately, ours first in one pair and the peer first in the next;
a row prints the median ratio and its min–max over the pairs. Below 1 means ours takes less (times) or does
less (CPU per request); for requests per second, above 1 means ours serves more.

Rows:
  hash   hashImageFile of a 1000×1500 and a 4000×3000 q80 4:2:0 JPEG against decoding the same file: with the
         same library in-process (bitmap_bench), with Pillow, and with djpeg (a process per decode).
  scale  Scale 900×900 → 256×256, 1000×1500 → 9×9 and 4000×3000 → 256×256 against Pillow's Lanczos resize and,
         for the first, libvips' (one thread, whole Lanczos-3 kernel, bench/vips_scale.c).
  icons  a cached "/icons/…" from the administration service against nginx serving the same file, wrk with 16 and
         64 connections: requests per second and CPU per request.
  frame  start to first frame of the program with 200 cached icons against 0 (launcher_bench under Xvfb).

Installs what it needs that is missing (Debian's python3-pil, libvips-dev, nginx-light, wrk, libjpeg-turbo-progs,
xvfb) and builds the release preset's benchmark programs.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "release")
PACKAGES = {"python3-pil": "/usr/lib/python3/dist-packages/PIL", "libvips-dev": "/usr/include/vips/vips.h",
            "nginx-light": "/usr/sbin/nginx", "wrk": "/usr/bin/wrk", "libjpeg-turbo-progs": "/usr/bin/djpeg",
            "xvfb": "/usr/bin/Xvfb"}


def setup():
    missing = [name for name, path in PACKAGES.items() if not os.path.exists(path)]
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target", "bitmap_bench", "launcher_bench",
                    "panel_server", "marrowlume"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def pairs_of(count, ours, peer):
    """Ratios ours() / peer() over `count` pairs, the order alternating from pair to pair."""
    ratios = []
    for i in range(count):
        if i % 2 == 0:
            a = ours()
            b = peer()
        else:
            b = peer()
            a = ours()
        ratios.append(a / b)
    return ratios


def report(name, ratios, unit=""):
    print(f"{name:<58} {statistics.median(ratios):6.2f}  ({min(ratios):.2f}–{max(ratios):.2f}){unit}", flush=True)


def bench(program, name, seconds=0.5, env=None):
    """The CPU time per iteration, in milliseconds, of one Google Benchmark (its name matched whole)."""
    result = subprocess.run([program, f"--benchmark_filter=^{re.escape(name)}$", f"--benchmark_min_time={seconds}",
                             "--benchmark_format=json"], capture_output=True, text=True, check=True,
                            env={**os.environ, **(env or {})})
    runs = json.loads(result.stdout)["benchmarks"]
    if not runs or runs[0].get("error_occurred"):
        sys.exit(f"{name}: {runs[0].get('error_message') if runs else 'no result'}")
    run = runs[0]
    factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    return run["cpu_time"] * factor


def best_ms(function, seconds=0.5):
    """Best CPU milliseconds per call of a Python function, as Google Benchmark's CPU column."""
    calls = max(1, int(seconds / max(timeit.timeit(function, number=1), 1e-6)))
    return min(timeit.repeat(function, number=calls, repeat=3, timer=time.process_time)) / calls * 1000


def photo(width, height):
    """A photo-like picture made by Pillow in C: gradients with noise."""
    from PIL import Image
    gradient = Image.linear_gradient("L")
    noise = Image.effect_noise((width, height), 24)
    red = Image.blend(gradient.rotate(90).resize((width, height)), noise, 0.2)
    green = Image.blend(gradient.resize((width, height)), noise.transpose(Image.Transpose.FLIP_LEFT_RIGHT), 0.2)
    blue = Image.blend(gradient.rotate(45).resize((width, height)), noise.transpose(Image.Transpose.ROTATE_180), 0.2)
    return Image.merge("RGB", (red, green, blue))


def hash_rows(pairs, pictures):
    from PIL import Image
    program = os.path.join(BUILD, "bench", "bitmap_bench")
    env = {"BITMAP_BENCH_PICTURES": pictures}
    for width, height in ((1000, 1500), (4000, 3000)):
        path = os.path.join(pictures, f"photo_{width}x{height}.jpg")
        photo(width, height).save(path, "JPEG", quality=80, subsampling="4:2:0")
        size = f"{width}×{height}"
        ours = lambda: bench(program, f"BM_HashImageFileJPEG{width}x{height}", env=env)
        report(f"hashImageFile {size} JPEG / decode, same library in-process", pairs_of(
            pairs, ours, lambda: bench(program, f"BM_DecodeJPEG{width}x{height}", env=env)))

        def pillow_decode():
            with Image.open(path) as image:
                image.load()
        report(f"hashImageFile {size} JPEG / Pillow's decode", pairs_of(pairs, ours, lambda: best_ms(pillow_decode)))

        def djpeg(runs=10):
            best = float("inf")
            for _ in range(runs):
                start = time.perf_counter()
                subprocess.run(["djpeg", "-outfile", os.devnull, path], check=True)
                best = min(best, (time.perf_counter() - start) * 1000)
            return best
        report(f"hashImageFile {size} JPEG / djpeg (a process each)", pairs_of(pairs, ours, djpeg))


def scale_rows(pairs, work):
    from PIL import Image
    program = os.path.join(BUILD, "bench", "bitmap_bench")
    vips = os.path.join(work, "vips_scale")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "vips"], capture_output=True, text=True,
                           check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", vips, os.path.join(ROOT, "bench", "vips_scale.c")] + flags, check=True)
    lanczos = Image.Resampling.LANCZOS
    for (width, height, out), name in (((900, 900, 256), "BM_Scale900x900CropTo256x256"),
                                      ((1000, 1500, 9), "BM_Scale1000x1500To9x9"),
                                      ((4000, 3000, 256), "BM_Scale4000x3000To256x256")):
        source = photo(width, height).convert("RGBA").convert("RGBa")
        source.load()
        ours = lambda: bench(program, name)
        label = f"Scale {width}×{height} → {out}×{out}"
        report(f"{label} / Pillow", pairs_of(pairs, ours, lambda: best_ms(lambda: source.resize((out, out), lanczos))))
        if out == 256 and width == 900:
            peer = lambda: float(subprocess.run([vips, str(width), str(height), str(out), str(out), "0.5"],
                                                capture_output=True, text=True, check=True).stdout)
            report(f"{label} / libvips (1 thread, whole kernel)", pairs_of(pairs, ours, peer))


def process_cpu(pids):
    """User + system seconds of the processes and their threads."""
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def wrk(url, connections, host, seconds=5):
    output = subprocess.run(["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "-H", f"Host: {host}", url],
                            capture_output=True, text=True, check=True).stdout
    if "Non-2xx" in output or "Socket errors" in output:
        sys.exit(f"wrk saw errors on {url}:\n{output}")
    requests = int(re.search(r"(\d+) requests in", output).group(1))
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))
    return requests, rate


def icon_rows(pairs, work):
    from PIL import Image
    home = os.path.join(work, "home")
    state = os.path.join(home, ".marrowlume")
    os.makedirs(os.path.join(state, "images"))
    os.makedirs(os.path.join(work, "games", "Game 1"))
    open(os.path.join(work, "games", "Game 1", "game1.exe"), "w").close()
    with open(os.path.join(state, "settings.txt"), "w") as settings:
        settings.write(os.path.join(work, "games", "*"))
    cover = os.path.join(work, "cover.png")
    photo(600, 400).save(cover)
    server = os.path.join(BUILD, "tests", "panel", "panel_server")
    env = {**os.environ, "HOME": home}
    picture_id = subprocess.run([server, "hash", cover], capture_output=True, text=True, check=True,
                                env=env).stdout.strip()
    shutil.copy(cover, os.path.join(state, "images", picture_id))
    region = f"{picture_id}_100_0_400_400"
    with open(os.path.join(state, "games.txt"), "w") as games:
        games.write(f"Game 1\ngame1.exe\ngame1.exe\n{region}\nhttp://127.0.0.1:1/cover.png\n")

    ours = subprocess.Popen([server, "http://127.0.0.1:1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            env=env)
    port = int(ours.stdout.readline())
    icon_url = f"http://127.0.0.1:{port}/icons/{region}"
    subprocess.run(["curl", "-sf", "-o", os.path.join(work, "icon.png"), "-H", f"Host: localhost:{port}", icon_url],
                   check=True)
    # nginx serves the same icon file, from the same kind of path, on its own port.
    root = os.path.join(work, "nginx-root")
    os.makedirs(os.path.join(root, "icons"))
    shutil.copy(os.path.join(work, "icon.png"), os.path.join(root, "icons", region))
    # nginx's workers may run as another user: they read the file through world-readable folders.
    for path in (work, root, os.path.join(root, "icons"), os.path.join(root, "icons", region)):
        os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)
    nginx_port = port + 1 if port < 65535 else port - 1
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as out:
        out.write(f"""daemon off; worker_processes auto; pid {work}/nginx.pid; error_log {work}/nginx-error.log;
events {{ worker_connections 1024; }}
http {{ access_log off; sendfile on; tcp_nopush on; keepalive_requests 1000000; default_type image/*;
  client_body_temp_path {work}/nginx-body; proxy_temp_path {work}/nginx-proxy; fastcgi_temp_path {work}/nginx-fcgi;
  uwsgi_temp_path {work}/nginx-uwsgi; scgi_temp_path {work}/nginx-scgi;
  server {{ listen 127.0.0.1:{nginx_port}; root {root}; }} }}
""")
    nginx = subprocess.Popen(["nginx", "-c", conf, "-p", work])
    try:
        for _ in range(100):
            if subprocess.run(["curl", "-sf", "-o", os.devnull, f"http://127.0.0.1:{nginx_port}/icons/{region}"]
                              ).returncode == 0:
                break
            time.sleep(0.05)
        nginx_pids = [nginx.pid] + [int(p) for p in subprocess.run(
            ["pgrep", "-P", str(nginx.pid)], capture_output=True, text=True).stdout.split()]
        for connections in (16, 64):
            results = {}

            def measure(which):
                pids, url, host = ((([ours.pid], icon_url, f"localhost:{port}") if which == "ours" else
                                    (nginx_pids, f"http://127.0.0.1:{nginx_port}/icons/{region}", "localhost")))
                before = process_cpu(pids)
                requests, rate = wrk(url, connections, host)
                results.setdefault(which, []).append((rate, (process_cpu(pids) - before) / requests))
                return len(results[which])
            pairs_of(pairs, lambda: measure("ours"), lambda: measure("nginx"))
            rates = [a[0] / b[0] for a, b in zip(results["ours"], results["nginx"])]
            cpu = [a[1] / b[1] for a, b in zip(results["ours"], results["nginx"])]
            report(f'cached "/icons/…", {connections} connections: requests/s / nginx\'s', rates)
            report(f'cached "/icons/…", {connections} connections: CPU per request / nginx\'s', cpu)
    finally:
        nginx.send_signal(signal.SIGQUIT)
        nginx.wait()
        ours.stdin.close()
        ours.wait()


def frame_rows(pairs):
    program = os.path.join(BUILD, "bench", "launcher_bench")
    xvfb = os.path.join(ROOT, "tests", "opengl", "with_xvfb.sh")

    def first_frame(icons):
        result = subprocess.run([xvfb, program, f"--benchmark_filter=^BM_FirstFrame/icons:{icons}/",
                                 "--benchmark_format=json"], capture_output=True, text=True, check=True)
        runs = [r for r in json.loads(result.stdout)["benchmarks"] if r.get("run_type") == "iteration"]
        if not runs or runs[0].get("error_occurred"):
            sys.exit(f"first frame with {icons} icons: {runs[0].get('error_message') if runs else 'no result'}")
        return runs[0]["real_time"]
    report("start to first frame, 200 cached icons / 0 icons", pairs_of(pairs, lambda: first_frame(200),
                                                                       lambda: first_frame(0)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--rows", default="hash,scale,icons,frame")
    arguments = parser.parse_args()
    if arguments.pairs < 1:
        sys.exit("--pairs must be at least 1")
    rows = set(arguments.rows.split(","))
    setup()
    print(f"{'ours / peer':<58} median (min–max over {arguments.pairs} pairs)")
    with tempfile.TemporaryDirectory(prefix="marrowlume-compare-") as work:
        if "hash" in rows:
            hash_rows(arguments.pairs, work)
        if "scale" in rows:
            scale_rows(arguments.pairs, work)
        if "icons" in rows:
            icon_rows(arguments.pairs, work)
        if "frame" in rows:
            frame_rows(arguments.pairs)


if __name__ == "__main__":
    main()
