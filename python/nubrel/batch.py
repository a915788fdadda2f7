"""Many pictures on a Dask cluster.

    python3 -m nubrel.batch SRC_DIR DST_DIR [--scheduler ADDRESS] [--workers N]
                            @SETTING_OPTIONS@
                            [--seed N] [--select L,T,R,B] [--format png|jpeg|tiff|webp|heif|avif|jxl]
                            [--quality N] [--lossless] [--compression lzw|deflate]
                            [--png-level N] [--effort N] ...

Every PNG, JPEG, TIFF, WebP, HEIF, AVIF and JPEG XL file under SRC_DIR (by its name's ending, as
nubrel.formats() gives them) becomes DST_DIR/<the same relative
path>, written through nubrel.apply_file; a Dask task holds one large
picture or several small ones. Without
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
the summary at the end lists the failures. Two pictures that would be
written to one output (a/p.png and a/p.jpg with --format png) are refused
before anything runs. Ctrl-C stops the batch at once: what has not started
is cancelled, the local workers are ended, and only whole pictures are
left. When the scheduler is lost the batch says so and counts what is on
disk; --skip-existing leaves the outputs already there, so that a run again
finishes the set. Exit status: 0 all written, 1 some failed, 64 usage
(a name clash among them), 69 Dask missing, 73 the output folder cannot be
made or written, 75 the scheduler was lost, 130 interrupted.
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
import stat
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
    # compression, png_level, effort), passed on as they are.
    write: Dict[str, Any] = dataclasses.field(default_factory=dict)
    threads: int = 0
    strip: bool = False
    auto_orient: bool = False


def apply_job(job: Job) -> Tuple[str, Optional[str]]:
    """Runs on a worker: (relative path, None) when written, (relative path,
    message) when the picture cannot be done. Failures of the machinery
    itself raise, so that the task is tried again."""
    import nubrel
    os.makedirs(os.path.dirname(job.dst) or ".", exist_ok=True)
    try:
        nubrel.apply_file(job.src, job.dst, seed=job.seed, select=job.select,
                          format=job.format, threads=job.threads, strip=job.strip,
                          auto_orient=job.auto_orient, **job.write, **job.settings)
    except (nubrel.UsageError, nubrel.DataError, nubrel.InputError, nubrel.OutputError) as error:
        return job.relative, str(error)
    return job.relative, None


def apply_jobs(jobs: Sequence[Job]) -> List[Tuple[str, Optional[str]]]:
    """Runs on a worker: one task's pictures in turn, as apply_job."""
    return [apply_job(job) for job in jobs]


class BatchError(Exception):
    """A batch that cannot start, or cannot go on, as a whole: the output
    folder cannot be made, Dask is missing, the scheduler was lost.
    exit_code is the status the command line ends with."""

    def __init__(self, message: str, exit_code: int):
        super().__init__(message)
        self.exit_code = exit_code


class SchedulerLost(BatchError):
    """The scheduler went away mid-run. summary counts the outputs found
    complete on disk as written and the others as not done; a run again
    with skip_existing finishes the set."""

    def __init__(self, address: str, summary: "Summary"):
        super().__init__("lost the scheduler at %s; %d written, %d not done (run again with --skip-existing "
                         "to finish)" % (address, len(summary.written), len(summary.not_done)), EXIT_SCHEDULER_LOST)
        self.address = address
        self.summary = summary


# The exit status of a batch whose scheduler was lost (the system's "try
# again later"), and of one that cannot make its outputs or lacks Dask.
EXIT_SCHEDULER_LOST = 75
EXIT_CANNOT_CREATE = 73
EXIT_UNAVAILABLE = 69


@dataclasses.dataclass
class Summary:
    seed: int
    settings: Dict[str, int]
    seeds: Dict[str, int]
    written: List[str] = dataclasses.field(default_factory=list)
    failed: List[Tuple[str, str]] = dataclasses.field(default_factory=list)
    # Outputs already there and complete, left as they are (skip_existing).
    skipped: List[str] = dataclasses.field(default_factory=list)
    # Pictures neither written nor failed (the scheduler was lost).
    not_done: List[str] = dataclasses.field(default_factory=list)

    @property
    def ok(self) -> bool:
        return not self.failed and not self.not_done


def remove_leftovers(jobs: Sequence[Job], since: float) -> None:
    """Removes the temporary files that a worker killed mid-write left beside
    this batch's outputs (named .<name>.nubrel-XXXXXX, made after since)."""
    wanted: Dict[str, set] = {}
    for job in jobs:
        folder, name = os.path.split(job.dst)
        wanted.setdefault(folder or ".", set()).add("." + name + ".nubrel-")
    for folder, prefixes in wanted.items():
        try:
            entries = list(os.scandir(folder))
        except OSError:
            continue
        for entry in entries:
            name = entry.name
            if len(name) < 14 or name[:-6] not in prefixes:
                continue
            try:
                if entry.stat(follow_symlinks=False).st_mtime >= since:
                    os.unlink(entry.path)
            except OSError:
                pass


def is_complete(path: str) -> bool:
    """Whether an output is there whole. Outputs appear only complete (a
    temporary file is renamed over the name), so a regular file that is
    not empty is one."""
    try:
        info = os.stat(path)
    except OSError:
        return False
    return stat.S_ISREG(info.st_mode) and info.st_size > 0


def _ignore_interrupt():
    if threading.current_thread() is not threading.main_thread():
        return None
    return signal.signal(signal.SIGINT, signal.SIG_IGN)


def _restore_interrupt(previous):
    if previous is not None:
        signal.signal(signal.SIGINT, previous)


def _check_write_options(format, quality, compression, png_level, retries, seed, effort=None) -> None:
    if quality is not None and not 1 <= quality <= 100:
        raise ValueError("quality must be between 1 and 100, not %d" % quality)
    if compression is not None and compression not in TIFF_COMPRESSIONS:
        raise ValueError("compression must be %s, not %r" % (" or ".join('"%s"' % c for c in TIFF_COMPRESSIONS),
                                                             compression))
    if png_level is not None and not 0 <= png_level <= 9:
        raise ValueError("png_level must be between 0 and 9, not %d" % png_level)
    if effort is not None and not 0 <= effort <= 9:
        raise ValueError("effort must be between 0 and 9, not %d" % effort)
    if effort is not None and png_level is not None:
        raise ValueError("effort and png_level both set PNG's level; give one of them "
                         "(effort is for PNG and lossless WebP)")
    if retries < 0:
        raise ValueError("retries must be 0 or more, not %d" % retries)
    if seed is not None and not 0 <= seed <= 0xFFFFFFFF:
        raise ValueError("seed must be between 0 and 4294967295, not %d" % seed)


def _check_output_folder(dst_dir: str) -> None:
    """BatchError naming the problem when dst_dir is not a folder, or cannot
    be made or written; nothing is made here."""
    folder = dst_dir
    while not os.path.lexists(folder):
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    if not os.path.isdir(folder):
        raise BatchError("%s: is a file, not a folder; name a folder for the outputs" % folder, EXIT_CANNOT_CREATE)
    if not os.access(folder, os.W_OK | os.X_OK):
        try:
            read_only = bool(os.statvfs(folder).f_flag & os.ST_RDONLY)
        except OSError:
            read_only = False
        why = "it is on a read-only file system" if read_only else "permission denied"
        raise BatchError("%s: cannot write there (%s); choose an output folder you can write to" % (folder, why),
                         EXIT_CANNOT_CREATE)


def _check_dask() -> None:
    """BatchError saying what to install when this interpreter lacks Dask."""
    try:
        import dask.distributed  # noqa: F401
    except ImportError as missing:
        raise BatchError("%s cannot import Dask's distributed scheduler (%s); install python3-distributed "
                         "(Debian) or 'pip install distributed' for it, or run the batch with a python3 that "
                         "has it" % (sys.executable, missing), EXIT_UNAVAILABLE) from None


def _check_clashes(jobs: Sequence[Job]) -> None:
    """ValueError, as the command's refusal, when two pictures would be
    written to one output."""
    taken: Dict[str, str] = {}
    for job in jobs:
        other = taken.setdefault(job.dst, job.relative)
        if other != job.relative:
            raise ValueError("%s and %s would both be written to %s; give them other names, or write them "
                             "without --format" % (job.relative, other, job.dst))


def run(src_dir: str, dst_dir: str, *, client=None, scheduler: Optional[str] = None,
        workers: Optional[int] = None, seed: Optional[int] = None,
        select: Optional[Tuple[int, int, int, int]] = None, format: Optional[str] = None,
        quality: Optional[int] = None, lossless: bool = False, compression: Optional[str] = None,
        png_level: Optional[int] = None, effort: Optional[int] = None, strip: bool = False,
        auto_orient: bool = False, retries: int = 2,
        skip_existing: bool = False,
        preset: Optional[str] = None,
        on_done: Optional[Callable[[str, Optional[str], int, int], None]] = None,
        **settings: Optional[int]) -> Summary:
    """Applies the effect to every picture under src_dir, writing dst_dir.

    client: a dask.distributed Client to use; else one for scheduler (an
    address such as "tcp://10.0.0.5:8786"), else a local cluster of workers
    processes (default: the CPUs available, at most one per picture).
    format, quality, lossless, compression, png_level and effort are those of
    nubrel.apply_file; each picture gets the options its output's format
    takes, and one that no output's format takes is refused, as by
    'nubrel apply -o DIR'. Two pictures that would be written to one output
    are refused. skip_existing: a picture whose output is already there
    (complete: outputs appear only whole) is not done again.
    strip and auto_orient are those of apply_file.
    on_done(relative_path, error_or_None, finished, total) is called as each
    picture finishes. preset: a preset's name (nubrel.presets()): its settings
    where none is given, and its seed when seed is None. Returns the Summary; raises ValueError for bad
    settings or a name clash, BatchError for an output folder that cannot be
    made or a missing Dask, all before anything is made, and SchedulerLost
    when the scheduler goes away mid-run.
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
    _check_write_options(format, quality, compression, png_level, retries, seed, effort)
    given = {name: value for name, value in (("quality", quality), ("lossless", lossless),
                                             ("compression", compression)) if value not in (None, False)}
    if png_level is not None:
        given["png_level"] = png_level
    if effort is not None:
        given["effort"] = effort
    if seed is None and preset is not None:
        seed = _nubrel._preset(preset)["seed"]
    if seed is None:
        seed = secrets.randbits(32)
    settings = nubrel.resolve_settings(preset=preset, **settings)
    jobs = _make_jobs(src_dir, dst_dir, find_pictures(src_dir, skip=dst_dir), seed, settings, select, format, given,
                      strip, auto_orient)
    _check_clashes(jobs)
    summary = Summary(seed=seed, settings=settings, seeds={job.relative: job.seed for job in jobs})
    if skip_existing:
        summary.skipped = [job.relative for job in jobs if is_complete(job.dst)]
        skipped = set(summary.skipped)
        jobs = [job for job in jobs if job.relative not in skipped]
    if not jobs:
        return summary
    if client is None:
        _check_dask()
    _check_output_folder(dst_dir)
    try:
        os.makedirs(dst_dir, exist_ok=True)
    except OSError as error:
        raise BatchError("%s: cannot make the output folder: %s" % (dst_dir, error.strerror), EXIT_CANNOT_CREATE)
    _distribute(client, scheduler, workers, jobs, retries, summary, on_done, rerun=skip_existing)
    summary.written.sort()
    summary.failed.sort()
    return summary


def _make_jobs(src_dir, dst_dir, relatives, seed, settings, select, format, given, strip=False,
               auto_orient=False) -> List[Job]:
    """One Job per picture, with the write options its output's format
    takes; ValueError for an option that no output's format takes."""
    formats = _nubrel.formats()
    out_formats = [format or format_of_name(r) for r in relatives] or ([format] if format else [])
    lossless = bool(given.get("lossless"))

    def takes(name, f):
        return name in formats[f]["options"] and (lossless or name not in formats[f]["lossless_only"])

    def named(info, name):
        return ("lossless " if name in info["lossless_only"] else "") + info["name"]

    for name in given:
        if out_formats and not any(takes(name, f) for f in out_formats):
            wanted = [named(info, name) for info in formats.values() if name in info["options"]]
            raise ValueError("%s does nothing for %s output (it is for %s)"
                             % (name, " and ".join(sorted({formats[f]["name"] for f in out_formats})),
                                " or ".join(wanted)))
    return [Job(relative=r, src=os.path.join(src_dir, r), dst=os.path.join(dst_dir, output_name(r, format)),
                seed=picture_seed(seed, r), settings=settings, select=select, format=format,
                strip=strip, auto_orient=auto_orient,
                write={k: v for k, v in given.items() if takes(k, f)})
            for r, f in zip(relatives, out_formats)]


def _distribute(client, scheduler: Optional[str], workers: Optional[int], jobs: Sequence[Job], retries: int,
                summary: Summary, on_done: Optional[Callable[[str, Optional[str], int, int], None]],
                rerun: bool = False) -> None:
    """Runs the jobs on client, else on a client of its own (closed after),
    noting each in summary; what a worker killed mid-write left is removed
    (on a rerun, also what the run it finishes left).
    A lost scheduler raises SchedulerLost with what is on disk."""
    own_client = client is None
    cluster = None
    if own_client:
        client, cluster = _start_client(scheduler, workers, jobs)
    started = 0.0 if rerun else time.time() - 1.0
    futures: list = []
    try:
        _gather(client, jobs, retries, futures, summary, on_done)
    except _Lost:
        done = {relative for relative, _ in summary.failed}
        summary.written = sorted(job.relative for job in jobs if job.relative not in done and is_complete(job.dst))
        summary.not_done = sorted(set(job.relative for job in jobs) - done - set(summary.written))
        raise SchedulerLost(scheduler or str(getattr(client.scheduler, "address", "?")), summary) from None
    finally:
        _stop(client, cluster, own_client, futures)
        remove_leftovers(jobs, started)


class _Lost(Exception):
    """The client lost its scheduler."""


def _stop(client, cluster, own_client: bool, futures: list) -> None:
    """Cancels what has not finished, at once, and closes what was started
    here: the local cluster's workers are ended, not waited for (a picture
    cut short leaves only a temporary file, which is removed)."""
    pending = [future for future in futures if not future.done()]
    if pending and client.status == "running":
        try:
            client.cancel(pending, force=True)
        except Exception:  # the scheduler is gone: nothing to cancel
            pass
    if not own_client:
        return
    if cluster is not None:
        _end_workers(cluster)
    try:
        client.close(timeout=2)
    except Exception:
        pass
    if cluster is not None:
        try:
            cluster.close(timeout=2)
        except Exception:
            pass


def _end_workers(cluster) -> None:
    """Ends the local cluster's worker processes (their nannies first, so
    that none is started again)."""
    for nanny in list(getattr(cluster, "workers", {}).values()):
        process = getattr(getattr(nanny, "process", None), "process", None)
        pid = getattr(process, "pid", None)
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def _start_client(scheduler: Optional[str], workers: Optional[int], jobs: Sequence[Job]):
    """A client of scheduler, or of a local cluster of workers processes
    started here: (client, the cluster or None)."""
    from dask.distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    cpus = len(os.sched_getaffinity(0))
    count = workers or min(len(jobs), cpus)
    # The workers share this machine's CPUs for the effect and PNG
    # compression.
    for job in jobs:
        job.threads = max(1, cpus // count)
    # On loopback only, and without the web dashboard. The workers start
    # with Ctrl-C ignored: it is this process's to answer (the terminal sends
    # it to every process of the job), and it stops them in order.
    # The workers are forked, not spawned: they start in a fraction of the
    # time, with the add-on already loaded (the run lock is made afresh in
    # a forked child), and end at once.
    import dask
    interrupt = _ignore_interrupt()
    try:
        with dask.config.set({"distributed.worker.multiprocessing-method": "fork"}):
            cluster = LocalCluster(n_workers=max(1, count), threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                   scheduler_kwargs={"dashboard": False},
                                   silence_logs=logging.ERROR)
    finally:
        _restore_interrupt(interrupt)
    return Client(cluster), cluster


# A task holds pictures of about this many bytes of input in all, or this
# many pictures, whichever comes first, and at most 1/4 of a worker's share
# (so that the workers end together): small pictures travel together, and
# the cluster's cost per task is spread over them.
TASK_BYTES = 4 << 20
TASK_PICTURES = 128


def _size(path: str) -> int:
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def task_chunks(jobs: Sequence[Job], workers: int) -> List[List[Job]]:
    """The jobs cut into tasks (see TASK_BYTES), in order."""
    sizes = [_size(job.src) for job in jobs]
    share = max(1, sum(sizes) // max(1, workers * 4))
    per_task = min(TASK_BYTES, share)
    by_count = min(TASK_PICTURES, max(1, len(jobs) // max(1, workers * 4)))
    chunks: List[List[Job]] = [[]]
    held = 0
    for job, size in zip(jobs, sizes):
        if chunks[-1] and (held + size > per_task or len(chunks[-1]) >= by_count):
            chunks.append([])
            held = 0
        chunks[-1].append(job)
        held += size
    return chunks


def _gather(client, jobs: Sequence[Job], retries: int, futures: list, summary: Summary,
            on_done: Optional[Callable[[str, Optional[str], int, int], None]]) -> None:
    """Hands the jobs to client in tasks of a few (into futures, for the
    caller to cancel) and notes each picture in summary as it finishes.
    Raises _Lost when the scheduler goes away."""
    from dask.distributed import as_completed

    workers = max(1, len(client.scheduler_info().get("workers", {})))
    chunks = task_chunks(jobs, workers)
    token = secrets.token_hex(4)
    keys = ["nubrel-%s-%d-%s" % (token, i, chunk[0].relative) for i, chunk in enumerate(chunks)]
    by_key = dict(zip(keys, chunks))
    futures.extend(client.map(apply_jobs, chunks, key=keys, pure=False, retries=retries))
    finished = 0
    for future in as_completed(futures):
        chunk = by_key[future.key]
        try:
            results = future.result()
        except Exception as failure:  # the cluster gave up on this task
            if client.status != "running":
                raise _Lost() from None
            results = [(job.relative, "%s: %s" % (type(failure).__name__, failure)) for job in chunk]
        for relative, error in results:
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
                    "writing DST_DIR/<relative path>, small pictures grouped into one Dask task." % format_names(),
        epilog="Exit status: 0 all written, 1 some failed, 64 usage, 69 Dask missing, 73 the output folder "
               "cannot be made, 75 the scheduler was lost (run again with --skip-existing), 130 interrupted.")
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
                        help="JPEG and lossy WebP quality, 1..100 (default 90); lossless WebP without --effort: "
                             "the effort, as before --effort")
    parser.add_argument("--lossless", action="store_true", help="WebP: lossless")
    parser.add_argument("--compression", choices=TIFF_COMPRESSIONS, help="TIFF compression (default lzw)")
    parser.add_argument("--png-level", type=int, metavar="N",
                        help="PNG compression, 0..9: 1 (default) fast, for grainy pictures; 2-9 zlib's, slower")
    parser.add_argument("--effort", type=int, metavar="N",
                        help="time for size, 0 fastest..9: PNG's level (as --png-level, not with it) and "
                             "lossless WebP's (default 0)")
    parser.add_argument("--strip", action="store_true",
                        help="leave out the metadata (EXIF, XMP, IPTC, comments, text); the colour profile is kept")
    parser.add_argument("--auto-orient", action="store_true",
                        help="turn each picture upright by its orientation tag before the effect")
    parser.add_argument("--retries", type=int, default=2, help="tries again of a task that raised (default 2)")
    parser.add_argument("--skip-existing", action="store_true",
                        help="leave pictures whose output is already there (outputs appear only complete)")
    parser.add_argument("-v", "--verbose", action="store_true", help="print the seed of the batch and of each picture")
    parser.add_argument("-q", "--quiet", action="store_true", help="print only failures and the summary")
    return parser


def _say(text: str) -> None:
    print("nubrel.batch: " + text, file=sys.stderr, flush=True)


def _usage_problem(parser, args) -> Optional[str]:
    if args.workers is not None and args.workers < 1:
        parser.print_usage(sys.stderr)
        return "--workers must be at least 1"
    if args.workers is not None and args.scheduler:
        return "--workers is for the local cluster; the scheduler's workers are started apart"
    return None


def _say_seeds(args, settings: Dict[str, Optional[int]]) -> None:
    """Says the batch's seed and settings and each picture's seed before the
    work starts, so that a long batch can be repeated (or a picture redone)
    while it runs."""
    import nubrel
    seed = args.seed
    if seed is None and args.preset is not None:
        seed = _nubrel._preset(args.preset)["seed"]
    if seed is None:
        seed = secrets.randbits(32)
    args.seed = seed
    resolved = nubrel.resolve_settings(preset=args.preset, **settings)
    _say("seed %d, %s" % (seed, ", ".join("%s %d" % kv for kv in resolved.items())))
    for relative in find_pictures(args.src_dir, skip=args.dst_dir) if os.path.isdir(args.src_dir) else []:
        _say("%s: seed %d" % (relative, picture_seed(seed, relative)))


def _report(summary: Summary, src_dir: str) -> int:
    total = len(summary.written) + len(summary.failed)
    if summary.skipped:
        _say("%d pictures already written, left as they are" % len(summary.skipped))
    if total == 0:
        if not summary.skipped:
            _say("no pictures (%s) under %s" % (", ".join(PICTURE_SUFFIXES), src_dir))
        return 0
    _say("%d pictures: %d written, %d failed" % (total, len(summary.written), len(summary.failed)))
    for relative, error in summary.failed:
        _say("failed: %s: %s" % (relative, error))
    return 0 if summary.ok else 1


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:
        return 64 if stop.code else 0
    problem = _usage_problem(parser, args)
    if problem:
        print("nubrel.batch: " + problem, file=sys.stderr)
        return 64

    def on_done(relative, error, finished, total):
        if error is not None:
            _say("[%d/%d] %s: failed: %s" % (finished, total, relative, error))
        elif not args.quiet:
            _say("[%d/%d] %s" % (finished, total, relative))

    import nubrel
    # The batch says itself what became of the cluster and of each picture;
    # Dask's own tracebacks (a lost scheduler's among them) would bury that.
    # (Records of its loggers reach the handlers whatever the parent's level;
    # the handlers are made when distributed is first imported.)
    try:
        import distributed  # noqa: F401
    except ImportError:
        pass  # said by run(), in one line
    for name in ("distributed", "tornado", "asyncio"):
        logger = logging.getLogger(name)
        logger.setLevel(logging.CRITICAL)
        for handler in logger.handlers:
            handler.setLevel(logging.CRITICAL)
    settings = {name: getattr(args, name) for name in SETTING_NAMES}
    try:
        if args.verbose:
            _say_seeds(args, settings)
        summary = run(args.src_dir, args.dst_dir, scheduler=args.scheduler, workers=args.workers,
                      seed=args.seed, select=args.select, format=args.format, quality=args.quality,
                      lossless=args.lossless, compression=args.compression, png_level=args.png_level,
                      effort=args.effort,
                      strip=args.strip, auto_orient=args.auto_orient,
                      retries=args.retries, skip_existing=args.skip_existing, on_done=on_done, preset=args.preset,
                      **settings)
    except (ValueError, nubrel.Error, BatchError) as error:
        _say(str(error))
        if isinstance(error, BatchError):
            return error.exit_code
        return 64 if isinstance(error, ValueError) else getattr(error, "exit_code", 1)
    except KeyboardInterrupt:
        _say("interrupted; the pictures not yet written are not written")
        return 130
    return _report(summary, args.src_dir)


if __name__ == "__main__":
    sys.exit(main())
