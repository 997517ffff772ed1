#!/usr/bin/env python3
"""The recorder beside ffmpeg coding the same frames, side by side.

The default show is recorded once losslessly (FFV1: every frame exact) and
its frames decoded once to a raw file (4 GB, in the build folder); they are
then piped as raw 720x400 video into ffmpeg, which codes them with the
recorder's own settings (the .mp4 scaled by ffmpeg to 1440x1080), while
oxlview records the show in the same format. Each runs on the first N cores
this process may use (taskset); the `cat` that feeds the pipe runs on the
cores after them, so it takes none of ffmpeg's. Printed: wall seconds and
peak RSS of each, and one encoder's own memory (ffmpeg on one thread, less
ffmpeg passing the same frames to nowhere). docs/performance.md holds a run.

    python3 bench/record_vs_ffmpeg.py --build build [--cores 1,2,4,8] [--formats mp4]
                                      [--repeat 3]

With --repeat N each side runs N times in turn, ours then ffmpeg's, and the
best time and the peak memory of the best run are printed: on a busy machine
the two meet the same load.

It needs the ffmpeg program (Debian's ffmpeg), which nothing else here does.
"""
import argparse
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

F_SETPIPE_SZ = 1031  # fcntl.F_SETPIPE_SZ from Python 3.10 on

FORMATS = {
    # name: (extension, ffmpeg's output options)
    "ffv1 .mkv": (".mkv", ["-c:v", "ffv1", "-level", "3", "-slices", "12", "-pix_fmt", "bgr0",
                           "-f", "matroska"]),
    "vp9 .webm": (".webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                            "-crf", "24", "-b:v", "0", "-lag-in-frames", "0",
                            "-pix_fmt", "yuv444p", "-f", "webm"]),
    "h264 .mp4": (".mp4", ["-vf", "scale=1440:1080:flags=neighbor", "-c:v", "libx264",
                           "-preset", "veryfast", "-crf", "20", "-bf", "0",
                           "-x264-params", "mbtree=0", "-pix_fmt", "yuv420p",
                           "-movflags", "+faststart", "-f", "mp4"]),
}


def timed(command, cores, stdin=None, cwd=None):
    """Wall seconds and peak RSS (MB) of `command` on `cores`."""
    out = subprocess.run(["taskset", "-c", ",".join(map(str, cores)), "/usr/bin/time", "-f",
                          "TIMED %e %M"] + command, stdin=stdin, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True, cwd=cwd)
    line = [l for l in out.stderr.splitlines() if l.startswith("TIMED ")][-1].split()
    return float(line[1]), int(line[2]) / 1024.0


def ffmpeg_on_frames(raw, cores, feeder_cores, options, threads, out):
    """ffmpeg coding the show's frames, fed raw through a pipe."""
    feeder = subprocess.Popen(["taskset", "-c", ",".join(map(str, feeder_cores)), "cat", raw],
                              stdout=subprocess.PIPE)
    # A pipe of 1 MiB, not 64 KiB: 4 GB pass with fewer wake-ups.
    try:
        fcntl.fcntl(feeder.stdout.fileno(), F_SETPIPE_SZ, 1 << 20)
    except OSError:
        pass
    try:
        result = timed(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0",
                        "-s", "720x400", "-r", "70", "-i", "-", "-threads", str(threads)] +
                       options + [out],
                       cores, stdin=feeder.stdout)
    finally:
        feeder.stdout.close()
        feeder.wait()
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--cores", default="1,2,4,8")
    parser.add_argument("--scratch", default=None, help="where the raw frames go (default: the build)")
    parser.add_argument("--formats", default="", help="those whose name holds one of these words")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each side, the best kept")
    args = parser.parse_args()
    if not shutil.which("ffmpeg"):
        sys.exit("record_vs_ffmpeg.py: no ffmpeg program (apt-get install ffmpeg)")
    usable = sorted(os.sched_getaffinity(0))
    counts = [int(c) for c in args.cores.split(",") if int(c) < len(usable)]
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    oxlview = os.path.abspath(os.path.join(args.build, "oxlview"))
    with tempfile.TemporaryDirectory(prefix="oxl-vs-ffmpeg-",
                                     dir=os.path.abspath(args.scratch or args.build)) as scratch:
        lossless = os.path.join(scratch, "show.mkv")
        subprocess.run([oxlview, "--record", lossless], cwd=os.path.join(source, "pack"),
                       check=True, stderr=subprocess.DEVNULL)
        raw = os.path.join(scratch, "show.bgr0")
        subprocess.run(["ffmpeg", "-v", "error", "-i", lossless, "-map", "0:v", "-f", "rawvideo",
                        "-pix_fmt", "bgr0", raw], check=True)
        feeder_cores = usable[max(counts):] or usable[-1:]
        base = ffmpeg_on_frames(raw, usable[:1], feeder_cores, ["-f", "null"], 1,
                                os.devnull)[1]
        print("| format | cores | oxlview s | ffmpeg s | oxlview / ffmpeg speed | "
              "oxlview MB | ffmpeg MB | oxlview / ffmpeg memory |")
        print("| --- | --- | --- | --- | --- | --- | --- | --- |")
        own = {}
        wanted = [w for w in args.formats.split(",") if w]
        for name, (extension, options) in FORMATS.items():
            if wanted and not any(w in name for w in wanted):
                continue
            theirs_out = os.path.join(scratch, "ffmpeg" + extension)
            own[name] = ffmpeg_on_frames(raw, usable[:1], feeder_cores, options, 1,
                                         theirs_out)[1] - base
            for count in counts:
                cores = usable[:count]
                ours, theirs = (float("inf"), 0), (float("inf"), 0)
                for _ in range(max(1, args.repeat)):
                    ours = min(ours, timed([oxlview, "--record",
                                            os.path.join(scratch, "out" + extension)],
                                           cores, cwd=os.path.join(source, "pack")))
                    theirs = min(theirs, ffmpeg_on_frames(raw, cores, feeder_cores, options, 0,
                                                          theirs_out))
                print("| %s | %d | %.1f | %.1f | %.2fx | %.0f | %.0f | %.2fx |" %
                      (name, count, ours[0], theirs[0], theirs[0] / ours[0], ours[1], theirs[1],
                       ours[1] / theirs[1]))
                sys.stdout.flush()
        print()
        print("One encoder's own memory (ffmpeg on one thread, less %.0f MB passing the "
              "frames to nowhere): %s" % (base, ", ".join("%s %.0f MB" % (n, m)
                                                         for n, m in own.items())))


if __name__ == "__main__":
    main()
