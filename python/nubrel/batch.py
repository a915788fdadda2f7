"""Many pictures on a Dask cluster.

    python3 -m nubrel.batch SRC_DIR DST_DIR [--scheduler ADDRESS] [--workers N]
                            @SETTING_OPTIONS@
                            [--seed N] [--select L,T,R,B] [--format png|jpeg|tiff|webp]
                            [--quality N] [--lossless] [--compression lzw|deflate]
                            [--png-level N] ...

Every PNG, JPEG, TIFF and WebP file under SRC_DIR (by its name's ending, as
nubrel.formats() gives them) becomes DST_DIR/<the same relative
path>, written through nubrel.apply_file, one Dask task per picture. Without
--scheduler a local cluster of worker processes is started (--workers of
them, one thread each, since runs inside one process are serialised); with
it, the work goes to that scheduler's workers, which must see SRC_DIR and
DST_DIR under the same paths and be able to import nubrel.

The settings are resolved once, here (given, else stored here, else the
default), so every worker uses the same ones. Each picture's seed is derived
from --seed and its relative path (picture_seed), so a picture's bytes do
not depend on which worker ran it, in what order, or how often: they are the
bytes of nubrel.apply_file (or 'nubrel apply --seed') with that seed.

A task whose worker dies is handed to another worker by the scheduler; one
that raises is tried again up to --retries times. A picture that cannot be
done (damaged, unreadable, unwritable) fails alone: the others go on, and
the summary at the end lists the failures. Exit status: 0 all written,
1 some failed, 64 usage, 130 interrupted.
"""

from __future__ import annotations

import argparse
import dataclasses
import glob
import hashlib
import inspect
import logging
import os
import secrets
import signal
import sys
import threading
import time
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

from . import _nubrel

# The host's table of the effect's settings: the keywords of run(), the
# options of the command line and the lines of the usage above.
_SETTINGS = _nubrel._settings()
SETTING_NAMES = tuple(row["name"] for row in _SETTINGS)
__doc__ = __doc__.replace("@SETTING_OPTIONS@", " ".join("[%s N]" % row["option"] for row in _SETTINGS))
TIFF_COMPRESSIONS = ("lzw", "deflate")


def picture_suffixes() -> Tuple[str, ...]:
    """The name endings of the pictures a batch takes: every extension of
    nubrel.formats() (".png", ".jpg", ...)."""
    return tuple(ext for info in _nubrel.formats().values() for ext in info["extensions"])


PICTURE_SUFFIXES = picture_suffixes()


def format_names() -> str:
    """"PNG, JPEG, TIFF and WebP": the names of nubrel.formats(), for help."""
    names = [info["name"] for info in _nubrel.formats().values()]
    return " and ".join([", ".join(names[:-1]), names[-1]] if len(names) > 1 else names)


def format_word(word: str) -> str:
    """The format a --format word names ("jpg" gives "jpeg"); ValueError for
    one that is none."""
    formats = _nubrel.formats()
    lower = word.lower()
    if lower in formats:
        return lower
    for name, info in formats.items():
        if "." + lower in info["extensions"]:
            return name
    raise ValueError('format must be one of %s, not "%s"' % (", ".join('"%s"' % f for f in formats), word))


def format_of_name(path: str) -> Optional[str]:
    """The format a file name's ending tells, or None."""
    suffix = os.path.splitext(path)[1].lower()
    for name, info in _nubrel.formats().items():
        if suffix in info["extensions"]:
            return name
    return None


def picture_seed(seed: int, relative_path: str) -> int:
    """The seed of one picture: from the batch's seed and the picture's path
    relative to SRC_DIR (with '/' between folders), 0 to 2**32 - 1."""
    text = "%d:%s" % (seed, relative_path.replace(os.sep, "/"))
    return int.from_bytes(hashlib.sha256(text.encode("utf-8", "surrogateescape")).digest()[:4], "big")


def find_pictures(src_dir: str, skip: Optional[str] = None) -> List[str]:
    """The relative paths of the pictures under src_dir (PICTURE_SUFFIXES), sorted;
    the folder skip (an output folder inside src_dir) is left out."""
    found = []
    skip_real = os.path.realpath(skip) if skip else None
    for folder, subfolders, files in os.walk(src_dir):
        if skip_real:
            subfolders[:] = [d for d in subfolders
                             if os.path.realpath(os.path.join(folder, d)) != skip_real]
        subfolders[:] = [d for d in subfolders if not d.startswith(".")]
        for name in files:
            if name.startswith("."):
                continue
            if os.path.splitext(name)[1].lower() in PICTURE_SUFFIXES:
                found.append(os.path.relpath(os.path.join(folder, name), src_dir).replace(os.sep, "/"))
    return sorted(found)


def output_name(relative_path: str, fmt: Optional[str]) -> str:
    """Where a picture goes under DST_DIR: its own path, or with fmt (a key of
    nubrel.formats()) the format's first extension in place of its own."""
    if not fmt:
        return relative_path
    return os.path.splitext(relative_path)[0] + _nubrel.formats()[fmt]["extensions"][0]


@dataclasses.dataclass
class Job:
    """One picture's task, as it travels to a worker."""
    relative: str
    src: str
    dst: str
    seed: int
    settings: Dict[str, int]
    select: Optional[Tuple[int, int, int, int]] = None
    format: Optional[str] = None
    # The write options its output's format takes (quality, lossless,
    # compression, png_level), passed on as they are.
    write: Dict[str, Any] = dataclasses.field(default_factory=dict)
    threads: int = 0


def apply_job(job: Job) -> Tuple[str, Optional[str]]:
    """Runs on a worker: (relative path, None) when written, (relative path,
    message) when the picture cannot be done. Failures of the machinery
    itself raise, so that the task is tried again."""
    import nubrel
    os.makedirs(os.path.dirname(job.dst) or ".", exist_ok=True)
    try:
        nubrel.apply_file(job.src, job.dst, seed=job.seed, select=job.select,
                          format=job.format, threads=job.threads, **job.write, **job.settings)
    except (nubrel.UsageError, nubrel.DataError, nubrel.InputError, nubrel.OutputError) as error:
        return job.relative, str(error)
    return job.relative, None


@dataclasses.dataclass
class Summary:
    seed: int
    settings: Dict[str, int]
    seeds: Dict[str, int]
    written: List[str] = dataclasses.field(default_factory=list)
    failed: List[Tuple[str, str]] = dataclasses.field(default_factory=list)

    @property
    def ok(self) -> bool:
        return not self.failed


def remove_leftovers(jobs: Sequence[Job], since: float) -> None:
    """Removes the temporary files that a worker killed mid-write left beside
    this batch's outputs (named .<name>.nubrel-XXXXXX, made after since)."""
    for job in jobs:
        folder, name = os.path.split(job.dst)
        for path in glob.glob(os.path.join(glob.escape(folder or "."), "." + glob.escape(name) + ".nubrel-??????")):
            try:
                if os.stat(path).st_mtime >= since:
                    os.unlink(path)
            except OSError:
                pass


def _ignore_interrupt():
    if threading.current_thread() is not threading.main_thread():
        return None
    return signal.signal(signal.SIGINT, signal.SIG_IGN)


def _restore_interrupt(previous):
    if previous is not None:
        signal.signal(signal.SIGINT, previous)


def run(src_dir: str, dst_dir: str, *, client=None, scheduler: Optional[str] = None,
        workers: Optional[int] = None, seed: Optional[int] = None,
        select: Optional[Tuple[int, int, int, int]] = None, format: Optional[str] = None,
        quality: Optional[int] = None, lossless: bool = False, compression: Optional[str] = None,
        png_level: Optional[int] = None, retries: int = 2, preset: Optional[str] = None,
        on_done: Optional[Callable[[str, Optional[str], int, int], None]] = None,
        **settings: Optional[int]) -> Summary:
    """Applies the effect to every picture under src_dir, writing dst_dir.

    client: a dask.distributed Client to use; else one for scheduler (an
    address such as "tcp://10.0.0.5:8786"), else a local cluster of workers
    processes (default: the CPUs available, at most one per picture).
    format, quality, lossless, compression and png_level are those of
    nubrel.apply_file; each picture gets the options its output's format
    takes, and one that no output's format takes is refused, as by
    'nubrel apply -o DIR'.
    on_done(relative_path, error_or_None, finished, total) is called as each
    picture finishes. preset: a preset's name (nubrel.presets()): its settings
    where none is given, and its seed when seed is None. Returns the Summary;
    raises ValueError for bad folders or settings before any work starts.
    """
    for name in settings:
        if name not in SETTING_NAMES:
            raise TypeError("run() got an unexpected keyword argument '%s'" % name)
    import nubrel

    src_dir = os.path.abspath(src_dir)
    dst_dir = os.path.abspath(dst_dir)
    if not os.path.isdir(src_dir):
        raise ValueError("%s: not a folder" % src_dir)
    if os.path.realpath(src_dir) == os.path.realpath(dst_dir):
        raise ValueError("%s: the output folder is the input folder; choose another" % dst_dir)
    if format is not None:
        format = format_word(format)
    if quality is not None and not 1 <= quality <= 100:
        raise ValueError("quality must be between 1 and 100, not %d" % quality)
    if compression is not None and compression not in TIFF_COMPRESSIONS:
        raise ValueError("compression must be %s, not %r" % (" or ".join('"%s"' % c for c in TIFF_COMPRESSIONS),
                                                             compression))
    if png_level is not None and not 0 <= png_level <= 9:
        raise ValueError("png_level must be between 0 and 9, not %d" % png_level)
    given = {name: value for name, value in (("quality", quality), ("lossless", lossless),
                                             ("compression", compression)) if value not in (None, False)}
    if png_level is not None:
        given["png_level"] = png_level
    if retries < 0:
        raise ValueError("retries must be 0 or more, not %d" % retries)
    if seed is None and preset is not None:
        seed = nubrel._nubrel._preset(preset)["seed"]
    if seed is None:
        seed = secrets.randbits(32)
    elif not 0 <= seed <= 0xFFFFFFFF:
        raise ValueError("seed must be between 0 and 4294967295, not %d" % seed)
    settings = nubrel.resolve_settings(preset=preset, **settings)

    relatives = find_pictures(src_dir, skip=dst_dir)
    formats = nubrel.formats()
    out_formats = [format or format_of_name(r) for r in relatives] or ([format] if format else [])
    for name in given:
        if out_formats and not any(name in formats[f]["options"] for f in out_formats):
            takes = [info["name"] for info in formats.values() if name in info["options"]]
            raise ValueError("%s does nothing for %s output (it is for %s)"
                             % (name, " and ".join(sorted({formats[f]["name"] for f in out_formats})),
                                " or ".join(takes)))
    jobs = [Job(relative=r, src=os.path.join(src_dir, r), dst=os.path.join(dst_dir, output_name(r, format)),
                seed=picture_seed(seed, r), settings=settings, select=select, format=format,
                write={k: v for k, v in given.items() if k in formats[f]["options"]})
            for r, f in zip(relatives, out_formats)]
    summary = Summary(seed=seed, settings=settings, seeds={job.relative: job.seed for job in jobs})
    if not jobs:
        return summary
    os.makedirs(dst_dir, exist_ok=True)
    _distribute(client, scheduler, workers, jobs, retries, summary, on_done)
    summary.written.sort()
    summary.failed.sort()
    return summary


def _distribute(client, scheduler: Optional[str], workers: Optional[int], jobs: Sequence[Job], retries: int,
                summary: Summary, on_done: Optional[Callable[[str, Optional[str], int, int], None]]) -> None:
    """Runs the jobs on client, else on a client of its own (closed after),
    noting each in summary; what a worker killed mid-write left is removed."""
    own_client = client is None
    cluster = None
    if own_client:
        client, cluster = _start_client(scheduler, workers, jobs)
    started = time.time() - 1.0
    futures = []
    try:
        _gather(client, jobs, retries, futures, summary, on_done)
    finally:
        for future in futures:
            if not future.done():
                future.cancel()
        if own_client:
            client.close()
            if cluster is not None:
                cluster.close()
        remove_leftovers(jobs, started)


def _start_client(scheduler: Optional[str], workers: Optional[int], jobs: Sequence[Job]):
    """A client of scheduler, or of a local cluster of workers processes
    started here: (client, the cluster or None)."""
    from dask.distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    cpus = len(os.sched_getaffinity(0))
    count = workers or min(len(jobs), cpus)
    # The workers share this machine's CPUs for PNG compression.
    for job in jobs:
        job.threads = max(1, cpus // count)
    # On loopback only, and without the web dashboard. The workers start
    # with Ctrl-C ignored: it is this process's to answer (the terminal sends
    # it to every process of the job), and it stops them in order.
    interrupt = _ignore_interrupt()
    try:
        cluster = LocalCluster(n_workers=max(1, count), threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address="127.0.0.1:0",
                               scheduler_kwargs={"dashboard": False},
                               silence_logs=logging.ERROR)
    finally:
        _restore_interrupt(interrupt)
    return Client(cluster), cluster


def _gather(client, jobs: Sequence[Job], retries: int, futures: list, summary: Summary,
            on_done: Optional[Callable[[str, Optional[str], int, int], None]]) -> None:
    """Hands one task per job to client (into futures, for the caller to
    cancel) and notes each picture in summary as it finishes."""
    from dask.distributed import as_completed

    keys = ["nubrel-%s-%s" % (job.relative, secrets.token_hex(4)) for job in jobs]
    by_key = dict(zip(keys, jobs))
    futures.extend(client.map(apply_job, jobs, key=keys, pure=False, retries=retries))
    finished = 0
    for future in as_completed(futures):
        relative = by_key[future.key].relative
        try:
            _, error = future.result()
        except Exception as failure:  # the cluster gave up on this task
            error = "%s: %s" % (type(failure).__name__, failure)
        finished += 1
        if error is None:
            summary.written.append(relative)
        else:
            summary.failed.append((relative, error))
        if on_done:
            on_done(relative, error, finished, len(jobs))


def _name_settings(function, after: str):
    """Gives function, which takes the settings as **settings, the signature
    that names them: one Optional[int] keyword each, None by default, in the
    table's order after the keyword after."""
    signature = inspect.signature(function)
    params = [p for p in signature.parameters.values() if p.kind is not inspect.Parameter.VAR_KEYWORD]
    at = [p.name for p in params].index(after) + 1
    named = [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=None, annotation="Optional[int]")
             for name in SETTING_NAMES]
    function.__signature__ = signature.replace(parameters=params[:at] + named + params[at:])
    function.__annotations__ = {p.name: p.annotation for p in function.__signature__.parameters.values()
                                if p.annotation is not inspect.Parameter.empty}
    function.__annotations__["return"] = signature.return_annotation
    return function


_name_settings(run, after="seed")


def parse_select(text: str) -> Tuple[int, int, int, int]:
    parts = text.split(",")
    try:
        if len(parts) != 4:
            raise ValueError
        values = tuple(int(p) for p in parts)
    except ValueError:
        raise argparse.ArgumentTypeError('wants L,T,R,B (four whole numbers), not "%s"' % text)
    if values[2] < values[0] or values[3] < values[1]:
        raise argparse.ArgumentTypeError("%s is empty (right below left or bottom above top)" % text)
    return values


def _parser() -> argparse.ArgumentParser:
    """The command line: the folders, the cluster, the settings (one option
    per row of the settings table), the seed, selection and write options."""
    parser = argparse.ArgumentParser(
        prog="python3 -m nubrel.batch",
        description="Applies the Nubrel effect to every %s picture under SRC_DIR, "
                    "writing DST_DIR/<relative path>, one Dask task per picture." % format_names(),
        epilog="Exit status: 0 all written, 1 some failed, 64 usage, 130 interrupted.")
    parser.add_argument("src_dir", metavar="SRC_DIR")
    parser.add_argument("dst_dir", metavar="DST_DIR")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="an existing Dask scheduler (tcp://HOST:8786); default: a local cluster")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: the CPUs available)")
    for row in _SETTINGS:
        parser.add_argument(row["option"], dest=row["name"], type=int, metavar="N",
                            help="%d..%d (default: the stored setting, else the add-on's)" % (row["min"], row["max"]))
    parser.add_argument("--preset", metavar="NAME",
                        help="the settings (and seed) of a preset; the options given win (nubrel preset list)")
    parser.add_argument("--seed", type=int, metavar="N",
                        help="the batch's seed; each picture's is derived from it and its path")
    parser.add_argument("--select", type=parse_select, metavar="L,T,R,B",
                        help="work on that rectangle only (inclusive pixel edges)")
    formats = _nubrel.formats()
    parser.add_argument("--format", choices=sorted(set(formats) | {e[1:] for f in formats.values() for e in f["extensions"]}),
                        metavar="|".join(formats), help="write every picture in this format")
    parser.add_argument("--quality", type=int, metavar="N",
                        help="JPEG and lossy WebP quality, 1..100 (default 90); lossless WebP: the effort")
    parser.add_argument("--lossless", action="store_true", help="WebP: lossless")
    parser.add_argument("--compression", choices=TIFF_COMPRESSIONS, help="TIFF compression (default lzw)")
    parser.add_argument("--png-level", type=int, metavar="N",
                        help="PNG compression, 0..9: 1 (default) fast, for grainy pictures; 2-9 zlib's, slower")
    parser.add_argument("--retries", type=int, default=2, help="tries again of a task that raised (default 2)")
    parser.add_argument("-v", "--verbose", action="store_true", help="print the seed of the batch and of each picture")
    parser.add_argument("-q", "--quiet", action="store_true", help="print only failures and the summary")
    return parser


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:
        return 64 if stop.code else 0
    if args.workers is not None and args.workers < 1:
        parser.print_usage(sys.stderr)
        print("nubrel.batch: --workers must be at least 1", file=sys.stderr)
        return 64
    if args.workers is not None and args.scheduler:
        print("nubrel.batch: --workers is for the local cluster; the scheduler's workers are started apart",
              file=sys.stderr)
        return 64

    def say(text):
        print("nubrel.batch: " + text, file=sys.stderr, flush=True)

    def on_done(relative, error, finished, total):
        if error is not None:
            say("[%d/%d] %s: failed: %s" % (finished, total, relative, error))
        elif not args.quiet:
            say("[%d/%d] %s" % (finished, total, relative))

    import nubrel
    settings = {name: getattr(args, name) for name in SETTING_NAMES}
    try:
        if args.verbose:
            # Said before the work starts, so that a long batch can be
            # repeated (or a picture redone) while it runs.
            seed = args.seed
            if seed is None and args.preset is not None:
                seed = nubrel._nubrel._preset(args.preset)["seed"]
            if seed is None:
                seed = secrets.randbits(32)
            args.seed = seed
            resolved = nubrel.resolve_settings(preset=args.preset, **settings)
            say("seed %d, %s" % (seed, ", ".join("%s %d" % kv for kv in resolved.items())))
            for relative in find_pictures(args.src_dir, skip=args.dst_dir) if os.path.isdir(args.src_dir) else []:
                say("%s: seed %d" % (relative, picture_seed(seed, relative)))
        summary = run(args.src_dir, args.dst_dir, scheduler=args.scheduler, workers=args.workers,
                      seed=args.seed, select=args.select, format=args.format, quality=args.quality,
                      lossless=args.lossless, compression=args.compression, png_level=args.png_level,
                      retries=args.retries, on_done=on_done, preset=args.preset, **settings)
    except (ValueError, nubrel.Error) as error:
        say(str(error))
        return 64 if isinstance(error, ValueError) else getattr(error, "exit_code", 1)
    except KeyboardInterrupt:
        say("interrupted; the pictures not yet written are not written")
        return 130
    total = len(summary.written) + len(summary.failed)
    if total == 0:
        say("no pictures (%s) under %s" % (", ".join(PICTURE_SUFFIXES), args.src_dir))
        return 0
    say("%d pictures: %d written, %d failed" % (total, len(summary.written), len(summary.failed)))
    for relative, error in summary.failed:
        say("failed: %s: %s" % (relative, error))
    return 0 if summary.ok else 1


if __name__ == "__main__":
    sys.exit(main())
