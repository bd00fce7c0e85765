#!/usr/bin/env python3
"""Video duplicate quality on footage made to look like real films: recall by kind of copy,
precision on look-alikes, and the scan's cost per file and per minute of 1080p, for one or more
tessarin-cli binaries side by side (e.g. the one before a change and the one after).

The footage is made with ffmpeg from real photographs (mate-backgrounds and
plasma-workspace-wallpapers; scripts/setup installs both). A film is a string of shots of 0.8-6 s
with hard cuts between them; a shot is one of:
  pan     the camera panning fast over a photograph (up to two thirds of the frame a second)
  object  a still photograph with another one crossing it (a moving object)
  shake   a hand-held still: the frame trembles, with sensor noise on every frame
  fade    a still that fades in from black or out to black
Every film has sensor noise throughout. The sources:
  FILM_1080.MP4   3 minutes at 1920x1080, 25 fps
  VID_0n.MP4      14-45 s at 1280x720 or 640x360, 25 or 30 fps
Copies, by kind (cut at odd offsets, e.g. 37.3-61.9 s of the 3-minute film, 3.1-11.4 s of a 14 s one):
  whole_lowrate   the whole film re-encoded at a low bit rate (WebM, VP8; H.264 for 1080p)
  whole_small     the whole film at a quarter of the pixels and 30 fps, in QuickTime
  cut             a clip of 5-25 s, re-encoded
  cut_3s          a clip of 3.0-3.4 s
  cut_crop        a clip with 8-10 % cropped off each side, at another size, in Matroska
  cut_logo        a clip with a logo and a caption burnt in, in WebM
  cut_fps         a clip at 24 or 15 fps in QuickTime
  cut_all         cropped 9 % a side, resized, logo, 30 fps, low bit rate, Matroska
Look-alikes that are NOT copies of anything (pairs): sharing a 4 s title opening; sharing a 4 s
ending (credits); sharing 8 s of black with fades; sharing a one-colour stretch; sharing only a
soundtrack; the same photographs shot with other camera moves in another order.

Usage: video_footage_quality.py [--work DIR] [--keep] CLI [CLI ...]
"""
import argparse
import glob
import itertools
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def photos():
    found = sorted(glob.glob("/usr/share/backgrounds/mate/nature/*.jpg"))
    for folder in sorted(glob.glob("/usr/share/wallpapers/*/contents/images")):
        sized = sorted(glob.glob(os.path.join(folder, "*.jpg")), key=os.path.getsize)
        if sized:
            found.append(sized[-1])
    if len(found) < 20:
        sys.exit("video_footage_quality: the wallpaper photographs are missing (scripts/setup installs them)")
    return found


class Footage:
    """Shots of distinct content: each (photograph, region) is used once."""

    def __init__(self, rng, folder):
        self.rng = rng
        self.folder = folder
        self.pool = [(p, r) for r in range(6) for p in photos()]
        rng.shuffle(self.pool)
        self.prepared = {}

    def plate(self, photo, region, w, h):
        """The region of the photograph at 1.6 times the frame, made once."""
        key = (photo, region, w, h)
        if key not in self.prepared:
            out = os.path.join(self.folder, "plates", f"{len(self.prepared)}.bmp")
            os.makedirs(os.path.dirname(out), exist_ok=True)
            # Regions: six places on a 3x2 grid over the photo scaled to 2.2 frames.
            rx, ry = region % 3 / 2, region // 3
            ffmpeg("-i", photo, "-vf",
                   f"scale={int(w * 2.2)}:{int(h * 2.2)}:force_original_aspect_ratio=increase,"
                   f"crop={int(w * 2.2)}:{int(h * 2.2)},crop={int(w * 1.6)}:{int(h * 1.6)}:{rx}*(iw-ow):{ry}*(ih-oh)",
                   "-frames:v", "1", out)
            self.prepared[key] = out
        return self.prepared[key]

    def take(self):
        return self.pool.pop()

    def shot(self, w, h, seconds=None, kind=None):
        kind = kind or self.rng.choice(["pan", "pan", "object", "shake", "fade"])
        seconds = seconds or round(self.rng.uniform(0.8, 6), 2)
        photo, region = self.take()
        other = self.take() if kind == "object" else None
        return {"kind": kind, "photo": photo, "region": region, "other": other, "seconds": seconds,
                "direction": self.rng.choice([-1, 1]), "speed": self.rng.uniform(0.25, 0.66)}


def shot_graph(footage, shot, index, inputs, w, h, fps):
    """Appends the shot's inputs; returns its filter chain ending in [v{index}]."""
    seconds, kind = shot["seconds"], shot["kind"]
    at = inputs.count("-i")
    if kind == "colour":
        inputs += ["-f", "lavfi", "-t", f"{seconds}", "-i", f"color={shot['colour']}:s={w}x{h}:r={fps}"]
        return f"[{at}:v]setsar=1[v{index}];"
    plate = footage.plate(shot["photo"], shot["region"], w, h)
    inputs += ["-i", plate]
    frames = int(round(seconds * fps)) + 1
    # The still decoded once and repeated in memory as frames of the shot.
    still = f"loop=loop={frames}:size=1:start=0,setpts=N/{fps}/TB,"
    mx, my = int(w * 0.6), int(h * 0.6)
    if kind == "pan":
        # Across the plate's spare width at `speed` frames a second, back and forth by direction.
        travel = f"min({mx},{shot['speed'] * w}*t)"
        x = travel if shot["direction"] > 0 else f"{mx}-{travel}"
        chain = f"[{at}:v]{still}crop={w}:{h}:x='{x}':y='{my // 2}+{my // 4}*sin(t)'"
    elif kind == "shake":
        chain = f"[{at}:v]{still}crop={w}:{h}:x='{mx // 2}+{w // 90}*sin(t*13)':y='{my // 2}+{h // 90}*cos(t*11)'"
    else:
        chain = f"[{at}:v]{still}crop={w}:{h}:x={mx // 3}:y={my // 3}"
    if kind == "object":
        card = footage.plate(shot["other"][0], shot["other"][1], w // 4, h // 4)
        inputs += ["-i", card]
        chain += (f"[b{index}];[{at + 1}:v]{still}crop={w // 3}:{h // 3}[o{index}];[b{index}][o{index}]overlay="
                  f"x='-w+(W+w)*t/{seconds}':y='H/3+H/6*sin(t*2)'")
    if kind == "fade":
        chain += f",fade=t=in:st=0:d={min(1.0, seconds / 3):.2f}" if shot["direction"] > 0 else \
            f",fade=t=out:st={seconds * 2 / 3:.2f}:d={seconds / 3:.2f}"
    return chain + f",setsar=1,fps={fps}[v{index}];"


def write_film(footage, path, shots, w, h, fps, audio=None, crf=23):
    """Each shot is rendered on its own (a few frames in memory at a time), then the shots are
    joined, with sensor noise over the whole, and encoded once. Frames over 720 rows are drawn at
    half size and scaled up in the last pass (the drawing is what takes long)."""
    final = (w, h)
    if h > 720:
        w, h = w // 2, h // 2
    parts = os.path.join(footage.folder, "shots")
    os.makedirs(parts, exist_ok=True)
    listing = os.path.join(parts, "list.txt")
    with open(listing, "w") as names:
        for i, shot in enumerate(shots):
            inputs = []
            graph = shot_graph(footage, shot, 0, inputs, w, h, fps)
            part = os.path.join(parts, f"{i}.mkv")
            ffmpeg(*inputs, "-filter_complex", graph.rstrip(";"), "-map", "[v0]", "-t", f"{shot['seconds']}",
                   "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "6", part)
            names.write(f"file '{part}'\n")
    inputs = ["-f", "concat", "-safe", "0", "-i", listing]
    out = ["-vf", f"noise=alls=5:allf=t,scale={final[0]}:{final[1]}:flags=bicubic,format=yuv420p", "-map", "0:v"]
    if audio:
        inputs += ["-f", "lavfi", "-i", audio]
        out += ["-map", "1:a", "-c:a", "aac", "-shortest"]
    ffmpeg(*inputs, *out, "-r", str(fps), "-c:v", "libx264", "-preset", "veryfast", "-crf", str(crf), path)
    shutil.rmtree(parts)


def duration(path):
    text = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout
    return float(text.strip())


LOGO = ("drawbox=x=iw*0.04:y=ih*0.05:w=iw*0.14:h=ih*0.12:color=0xe04020@0.8:t=fill,"
        f"drawtext=fontfile={FONT}:text='@holiday_clips':x=w*0.6:y=h*0.88:fontsize=h/18:fontcolor=white:"
        "box=1:boxcolor=black@0.4")
CODECS = {
    "mp4": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "27"],
    "mov": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "25"],
    "mkv": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "30"],
    "webm": ["-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "600k"],
}


def make_set(folder, rng):
    footage = Footage(rng, folder)
    truth, kind_of, lookalike, seconds_of = {}, {}, set(), {}

    def source(name, w, h, fps, length):
        shots, total = [], 0
        while total < length:
            shots.append(footage.shot(w, h))
            total += shots[-1]["seconds"]
        path = os.path.join(folder, name)
        if not os.path.exists(path + ".done"):
            write_film(footage, path, shots, w, h, fps, audio="anoisesrc=d=300:a=0.05")
            open(path + ".done", "w").close()
        truth[name], kind_of[name] = name, "source"
        return path, duration(path)

    def copy(src, label, kind, out, start=None, seconds=None, vf=None, extra=()):
        ext = out.rsplit(".", 1)[1]
        cut = ["-ss", f"{start:.2f}"] if start is not None else []
        span = ["-t", f"{seconds:.2f}"] if seconds is not None else []
        ffmpeg(*cut, "-i", src, *span, *(["-vf", vf] if vf else []), *CODECS[ext], *extra, "-an",
               os.path.join(folder, out))
        truth[out], kind_of[out] = label, kind

    def odd_start(length, seconds):
        return round(rng.uniform(0.3, length - seconds - 0.3), 1) + rng.choice([0.03, 0.07, 0.11, 0.17])

    specs = [("FILM_1080.MP4", 1920, 1080, 25, 180)] + [
        (f"VID_{k:02d}.MP4", *rng.choice([(1280, 720), (640, 360)]), rng.choice([25, 30]), length)
        for k, length in enumerate([14, 22, 30, 45])]
    for name, w, h, fps, length in specs:
        src, total = source(name, w, h, fps, length)
        tag = name.split(".")[0]
        fixed = {"FILM_1080.MP4": (37.3, 24.6), "VID_00.MP4": (3.1, 8.3)}.get(name)
        if h > 720:   # VP8 takes too long on 1080p here
            copy(src, name, "whole_lowrate", f"{tag}_lowrate.mp4", extra=["-crf", "34"])
        else:
            copy(src, name, "whole_lowrate", f"{tag}_lowrate.webm", extra=["-b:v", "350k"])
        copy(src, name, "whole_small", f"{tag}_small.mov", vf=f"scale={w // 2}:{h // 2}", extra=["-r", "30"])
        seconds = rng.uniform(5, min(25, total - 2))
        start, seconds = fixed if fixed else (odd_start(total, seconds), seconds)
        copy(src, name, "cut", f"{tag}_cut.mp4", start, seconds)
        seconds = rng.uniform(3.0, 3.4)
        copy(src, name, "cut_3s", f"{tag}_cut3.mp4", odd_start(total, seconds), seconds)
        margin = rng.uniform(0.08, 0.10)
        seconds = rng.uniform(4, min(20, total - 2))
        copy(src, name, "cut_crop", f"{tag}_crop.mkv", odd_start(total, seconds), seconds,
             vf=f"crop=iw*{1 - 2 * margin:.3f}:ih*{1 - 2 * margin:.3f},scale={w * 3 // 4 // 2 * 2}:-2")
        seconds = rng.uniform(4, min(20, total - 2))
        start = 121.7 if name == "FILM_1080.MP4" else odd_start(total, seconds)
        copy(src, name, "cut_logo", f"{tag}_logo.webm", start, 11.4 if name == "FILM_1080.MP4" else seconds, vf=LOGO)
        seconds = rng.uniform(4, min(20, total - 2))
        copy(src, name, "cut_fps", f"{tag}_fps.mov", odd_start(total, seconds), seconds,
             extra=["-r", str(rng.choice([24, 15]))])
        seconds = rng.uniform(4, min(20, total - 2))
        copy(src, name, "cut_all", f"{tag}_all.mkv", odd_start(total, seconds), seconds,
             vf=f"crop=iw*0.82:ih*0.82,scale=640:-2,{LOGO}", extra=["-r", "30"])

    label = 0

    def pair(kind, first, second, w=960, h=540, fps=25, audio=None):
        nonlocal label
        for k, shots in enumerate((first, second)):
            out = f"lookalike_{kind}_{k}.mp4"
            write_film(footage, os.path.join(folder, out), shots, w, h, fps, audio)
            truth[out], kind_of[out] = f"lookalike{label}", f"lookalike_{kind}"
            lookalike.add(out)
            label += 1

    own = lambda n: [footage.shot(960, 540) for _ in range(n)]
    title = [footage.shot(960, 540, 1.5, "fade"), footage.shot(960, 540, 2.5, "pan")]
    pair("opening", title + own(3), title + own(3))
    credits = [footage.shot(960, 540, 2.0, "shake"), footage.shot(960, 540, 2.0, "fade")]
    pair("ending", own(3) + credits, own(3) + credits)
    black = [{"kind": "colour", "colour": "black", "seconds": 8}]
    fade_out, fade_in = footage.shot(960, 540, 2, "fade"), footage.shot(960, 540, 2, "fade")
    fade_out["direction"], fade_in["direction"] = -1, 1
    pair("black", own(2) + [fade_out] + black + own(1), [fade_in] + own(1) + black + own(2))
    blue = [{"kind": "colour", "colour": "0x2050b0", "seconds": 6}]
    pair("colour", blue + own(2), own(2) + blue)
    pair("sound", own(3), own(3), audio="sine=frequency=330:duration=60,volume=0.5")
    # The same photographs, other camera moves, in another order.
    shots = own(4)
    again = [dict(s, kind="shake" if s["kind"] == "pan" else "pan", direction=-s["direction"]) for s in shots[::-1]]
    pair("same_photos", shots, again)
    return truth, kind_of, lookalike


def scan(cli, folder, threads):
    cache = tempfile.mkdtemp(prefix="tessarin-bench-cache-")
    env = dict(os.environ, XDG_CACHE_HOME=cache)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    load = os.getloadavg()[0]
    began = time.monotonic()
    command = [cli, "--quiet", "find-duplicates", "--videos", "--json", folder]
    if threads:
        command = ["taskset", "-c", ",".join(str(c) for c in range(threads))] + command
    done = subprocess.run(command, capture_output=True, env=env)
    wall = time.monotonic() - began
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    shutil.rmtree(cache, ignore_errors=True)
    if done.returncode not in (0, 1):
        sys.exit(done.stderr.decode(errors="replace"))
    groups = json.loads(done.stdout.decode("utf-8", "surrogateescape"))["groups"]
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return [[os.path.basename(p) for p in g] for g in groups], wall, cpu, (load, os.getloadavg()[0])


def minutes_1080(folder, names):
    total = 0
    for name in names:
        size = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=height",
                               "-of", "csv=p=0", os.path.join(folder, name)], capture_output=True, text=True).stdout
        if size.strip() == "1080":
            total += duration(os.path.join(folder, name)) / 60
    return total


def report(cli, folder, truth, kind_of, lookalike, threads):
    groups, wall, cpu, load = scan(cli, folder, threads)
    predicted = {frozenset(p) for g in groups for p in itertools.combinations(g, 2)}
    true_pairs = {frozenset(p) for p in itertools.combinations(truth, 2) if truth[p[0]] == truth[p[1]]}
    found = predicted & true_pairs
    print(f"== {cli}")
    kinds = sorted({k for k in kind_of.values() if k != "source" and not k.startswith("lookalike")})
    for kind in kinds:
        copies = sorted(n for n, k in kind_of.items() if k == kind)
        missed = [n for n in copies if frozenset((n, truth[n])) not in predicted]
        print(f"  {kind:14s} found with its source {len(copies) - len(missed)}/{len(copies)}"
              + (f"   missed: {' '.join(missed)}" if missed else ""))
    recall = len(found) / len(true_pairs) if true_pairs else 1.0
    precision = len(found) / len(predicted) if predicted else 1.0
    print(f"  pair recall {recall:.3f} ({len(found)}/{len(true_pairs)}), pair precision {precision:.3f} "
          f"({len(found)}/{len(predicted)})")
    for kind in sorted({k for k in kind_of.values() if k.startswith("lookalike")}):
        members = {n for n, k in kind_of.items() if k == kind}
        false = [sorted(p) for p in predicted - true_pairs if p & members]
        print(f"  {kind:24s} false pairs {len(false)} {false[:3]}")
    others = [sorted(p) for p in predicted - true_pairs if not p & lookalike]
    print(f"  false pairs between copies of different sources: {len(others)} {others[:3]}")
    print(f"  scan (no cache) of {len(truth)} videos: wall {wall:.1f} s, CPU {cpu:.1f} s, "
          f"{cpu / len(truth) * 1000:.0f} ms CPU a file; load average {load[0]:.1f} -> {load[1]:.1f}")
    return cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "tessarin-video-footage"))
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--keep", action="store_true", help="reuse the set in --work when it is there")
    parser.add_argument("--threads", type=int, default=0, help="pin the scan to this many cores (0: all)")
    parser.add_argument("--film-only", action="store_true", help="scan only the 3-minute 1080p film (cost per minute)")
    parser.add_argument("cli", nargs="+")
    options = parser.parse_args()
    labels = os.path.join(options.work, "labels.json")
    if options.keep and os.path.exists(labels):
        with open(labels) as f:
            truth, kind_of, lookalike = json.load(f)
        lookalike = set(lookalike)
    else:
        os.makedirs(options.work, exist_ok=True)
        truth, kind_of, lookalike = make_set(options.work, random.Random(options.seed))
        shutil.rmtree(os.path.join(options.work, "plates"), ignore_errors=True)
        for done in glob.glob(os.path.join(options.work, "*.done")):
            os.remove(done)
        with open(labels, "w") as f:
            json.dump([truth, kind_of, sorted(lookalike)], f)
    if options.film_only:
        film = os.path.join(options.work, "film-only")
        os.makedirs(film, exist_ok=True)
        target = os.path.join(film, "FILM_1080.MP4")
        if not os.path.exists(target):
            os.link(os.path.join(options.work, "FILM_1080.MP4"), target)
        minutes = duration(target) / 60
        for cli in options.cli:
            _, wall, cpu, load = scan(cli, film, options.threads)
            print(f"== {cli}: one 1080p film of {minutes:.1f} min: wall {wall:.1f} s, CPU {cpu:.1f} s, "
                  f"{cpu / minutes:.1f} s CPU a minute of 1080p; load average {load[0]:.1f} -> {load[1]:.1f}")
        return
    print(f"{len(truth)} videos: {sum(1 for k in kind_of.values() if k == 'source')} sources, "
          f"{len(lookalike)} look-alikes, {minutes_1080(options.work, truth):.1f} min of 1080p")
    for cli in options.cli:
        report(cli, options.work, truth, kind_of, lookalike, options.threads)


if __name__ == "__main__":
    main()
