#!/usr/bin/env python3
"""Video duplicate quality: recall by kind of copy and precision on look-alikes, for one or more
tessarin-cli binaries side by side (e.g. the one before a change and the one after).

The labelled set is made here with ffmpeg from real photographs of the mate-backgrounds package
(scripts/setup installs it): each source video is a string of those photographs with the camera
panning and zooming over them (4-7 s a scene, 25 fps). Copies of each source, by kind:

  reencode   the whole video re-encoded (crf 33)
  resize     the whole video at a quarter of the pixels, in Matroska
  cut        a clip of 4-15 s cut at an odd offset, re-encoded
  cut_3s     a clip of 3.0-3.4 s cut at an odd offset
  cut_crop   a clip with 8 % cropped off each side, scaled back
  cut_logo   a clip with a logo burnt into a corner
  cut_fps    a clip at 30 fps in a QuickTime file

Look-alikes that are NOT copies of anything: two videos sharing a 5 s opening, two sharing a 5 s
ending, two sharing 8 s of black, two sharing a one-colour stretch, two sharing a soundtrack;
each with content of its own otherwise.

Usage: video_clips_quality.py [--work DIR] [--sources N] CLI [CLI ...]
Prints, per binary: recall by kind, pair precision over the whole set, false pairs among the
look-alikes, and the scan's time per file (first scan, no cache).
"""
import argparse
import glob
import itertools
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

W, H, FPS = 640, 360, 25


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def photos():
    found = sorted(glob.glob("/usr/share/backgrounds/mate/nature/*.jpg")) + sorted(
        glob.glob("/usr/share/backgrounds/mate/abstract/Elephants.jpg"))
    if len(found) < 6:
        sys.exit("video_clips_quality: the mate-backgrounds photographs are missing (scripts/setup installs them)")
    return found


class Scenes:
    """Distinct scenes: a photograph, a region of it and a camera move, each used once."""

    def __init__(self, rng):
        self.rng = rng
        self.pool = [(p, r) for r in range(6) for p in photos()]
        rng.shuffle(self.pool)

    def take(self):
        photo, region = self.pool.pop()
        return photo, region, self.rng.uniform(4, 7), self.rng.choice([-1, 1])


def scene_filter(index, region, seconds, direction):
    # The photo scaled to cover twice the frame; a window of the frame's size moves over one of six
    # regions while zooming slowly.
    rx, ry = region % 3, region // 3
    frames = int(seconds * FPS)
    return (f"[{index}:v]scale={W * 2}:{H * 2}:force_original_aspect_ratio=increase,crop={W * 2}:{H * 2},"
            f"zoompan=z='1.6+{0.25 * direction}*on/{frames}':x='{rx}*iw/3+(iw/3-iw/zoom/2)*on/{frames}':"
            f"y='{ry}*ih/3+(ih/3-ih/zoom/2)*0.5':d={frames}:s={W}x{H}:fps={FPS},setsar=1[v{index}];")


def write_video(path, parts, audio=None):
    """parts: ("scene", (photo, region, seconds, direction)) or ("colour", (name, seconds))."""
    args, graph, joined = [], "", ""
    for i, (kind, value) in enumerate(parts):
        if kind == "scene":
            photo, region, seconds, direction = value
            args += ["-i", photo]
            graph += scene_filter(i, region, seconds, direction)
        else:
            name, seconds = value
            args += ["-f", "lavfi", "-t", str(seconds), "-i", f"color={name}:s={W}x{H}:r={FPS}"]
            graph += f"[{i}:v]setsar=1[v{i}];"
        joined += f"[v{i}]"
    graph += f"{joined}concat=n={len(parts)}:v=1:a=0,format=yuv420p[out]"
    out = ["-filter_complex", graph, "-map", "[out]"]
    if audio:
        args += ["-f", "lavfi", "-i", audio]
        out += ["-map", f"{len(parts)}:a", "-c:a", "aac", "-shortest"]
    ffmpeg(*args, *out, "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", path)


def duration(path):
    text = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                          capture_output=True, text=True, check=True).stdout
    return float(text.strip())


def make_set(folder, sources, rng):
    scenes = Scenes(rng)
    truth, kind_of, lookalike = {}, {}, set()
    for s in range(sources):
        name = f"VID_{s:04d}.MP4"
        src = os.path.join(folder, name)
        write_video(src, [("scene", scenes.take()) for _ in range(rng.randint(7, 11))])
        length = duration(src)
        truth[name] = s
        kind_of[name] = "source"

        def cut(kind, seconds, extra, ext="mp4"):
            start = round(rng.uniform(0.5, length - seconds - 0.5), 1) + 0.03
            out = f"{kind}_{s:02d}.{ext}"
            ffmpeg("-ss", f"{start:.2f}", "-i", src, "-t", f"{seconds:.2f}", *extra, "-c:v", "libx264",
                   "-preset", "veryfast", "-crf", "26", "-an", os.path.join(folder, out))
            truth[out], kind_of[out] = s, kind

        ffmpeg("-i", src, "-c:v", "libx264", "-preset", "veryfast", "-crf", "33", os.path.join(folder, f"reencode_{s:02d}.mp4"))
        truth[f"reencode_{s:02d}.mp4"], kind_of[f"reencode_{s:02d}.mp4"] = s, "reencode"
        ffmpeg("-i", src, "-vf", f"scale={W // 2}:{H // 2}", "-c:v", "libx264", "-preset", "veryfast",
               os.path.join(folder, f"resize_{s:02d}.mkv"))
        truth[f"resize_{s:02d}.mkv"], kind_of[f"resize_{s:02d}.mkv"] = s, "resize"
        cut("cut", rng.uniform(4, 15), [])
        cut("cut_3s", rng.uniform(3.0, 3.4), [])
        cut("cut_crop", rng.uniform(4, 12), ["-vf", f"crop=iw*0.84:ih*0.84,scale={W}:{H}"])
        cut("cut_logo", rng.uniform(4, 12), ["-vf", "drawbox=x=iw*0.05:y=ih*0.06:w=iw*0.16:h=ih*0.1:color=white@0.85:t=fill"])
        cut("cut_fps", rng.uniform(4, 12), ["-r", "30"], ext="mov")

    label = 10_000

    def pair(kind, first, second, audio=None):
        nonlocal label
        for k, parts in enumerate((first, second)):
            out = f"{kind}_{k}.mp4"
            write_video(os.path.join(folder, out), parts, audio)
            truth[out], kind_of[out] = label, kind
            lookalike.add(out)
            label += 1

    shared = [("scene", (p, r, 2.5, d)) for p, r, _, d in (scenes.take(), scenes.take())]
    own = lambda n: [("scene", scenes.take()) for _ in range(n)]
    pair("lookalike_opening", shared + own(3), shared + own(3))
    shared = [("scene", (p, r, 2.5, d)) for p, r, _, d in (scenes.take(), scenes.take())]
    pair("lookalike_ending", own(3) + shared, own(3) + shared)
    pair("lookalike_black", [("colour", ("black", 8))] + own(2), [("colour", ("black", 8))] + own(2))
    pair("lookalike_colour", [("colour", ("0x3060c0", 6))] + own(2), own(2) + [("colour", ("0x3060c0", 6))])
    pair("lookalike_sound", own(3), own(3), audio="sine=frequency=330:duration=60")
    return truth, kind_of, lookalike


def scan(cli, folder):
    cache = tempfile.mkdtemp(prefix="tessarin-bench-cache-")
    env = dict(os.environ, XDG_CACHE_HOME=cache)
    began = time.monotonic()
    done = subprocess.run([cli, "--quiet", "find-duplicates", "--videos", "--json", folder], capture_output=True, env=env)
    seconds = time.monotonic() - began
    shutil.rmtree(cache, ignore_errors=True)
    groups = json.loads(done.stdout.decode("utf-8", "surrogateescape"))["groups"]
    return [[os.path.basename(p) for p in g] for g in groups], seconds


def report(cli, folder, truth, kind_of, lookalike):
    groups, seconds = scan(cli, folder)
    predicted = {frozenset(p) for g in groups for p in itertools.combinations(g, 2)}
    true_pairs = {frozenset(p) for p in itertools.combinations(truth, 2) if truth[p[0]] == truth[p[1]]}
    found = predicted & true_pairs
    print(f"== {cli}")
    kinds = sorted({k for k in kind_of.values() if k != "source" and not k.startswith("lookalike")})
    for kind in kinds:
        copies = [n for n, k in kind_of.items() if k == kind]
        source_of = {n: next(m for m in truth if truth[m] == truth[n] and kind_of[m] == "source") for n in copies}
        hit = sum(1 for n in copies if frozenset((n, source_of[n])) in predicted)
        print(f"  {kind:10s} found with its source {hit}/{len(copies)}")
    recall = len(found) / len(true_pairs) if true_pairs else 1.0
    precision = len(found) / len(predicted) if predicted else 1.0
    false_lookalike = [sorted(p) for p in predicted - true_pairs if p & lookalike]
    print(f"  pair recall {recall:.3f} ({len(found)}/{len(true_pairs)}), pair precision {precision:.3f} "
          f"({len(found)}/{len(predicted)})")
    print(f"  false pairs among look-alikes: {len(false_lookalike)} {false_lookalike[:6]}")
    print(f"  scan {seconds:.1f} s for {len(truth)} videos: {seconds / len(truth) * 1000:.0f} ms a file")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "tessarin-video-quality"))
    parser.add_argument("--sources", type=int, default=8)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--keep", action="store_true", help="reuse the set in --work when it is there")
    parser.add_argument("cli", nargs="+")
    options = parser.parse_args()
    labels = os.path.join(options.work, "labels.json")
    if options.keep and os.path.exists(labels):
        with open(labels) as f:
            truth, kind_of, lookalike = json.load(f)
        lookalike = set(lookalike)
    else:
        shutil.rmtree(options.work, ignore_errors=True)
        os.makedirs(options.work)
        truth, kind_of, lookalike = make_set(options.work, options.sources, random.Random(options.seed))
        with open(labels, "w") as f:
            json.dump([truth, kind_of, sorted(lookalike)], f)
    print(f"{len(truth)} videos: {options.sources} sources, {sum(1 for k in kind_of.values() if k.startswith('lookalike'))} look-alikes")
    for cli in options.cli:
        report(cli, options.work, truth, kind_of, lookalike)


if __name__ == "__main__":
    main()
