"""nubrel.batch on local Dask clusters: the serial bytes for each picture's
seed, a damaged picture failing alone, a killed worker's tasks retried."""

import logging
import os
import signal
import subprocess
import sys
import threading
import time

import pytest
from PIL import Image

import nubrel
from conftest import picture
from nubrel import batch


def make_folder(root, count, size, damaged=True):
    src = root / "src"
    (src / "sub").mkdir(parents=True)
    for i in range(count):
        folder = src / "sub" if i % 2 else src
        Image.fromarray(picture(size[0], size[1], 3 if i % 3 else 4, seed=i)).save(folder / ("p%d.png" % i))
    if damaged:
        whole = (src / "p0.png").read_bytes()
        (src / "sub" / "damaged.png").write_bytes(whole[: len(whole) // 3])
    (src / "notes.txt").write_text("not a picture")
    return src


def assert_serial_bytes(src, dst, seed, settings, relatives, tmp_path):
    for relative in relatives:
        serial = tmp_path / "serial.png"
        nubrel.apply_file(src / relative, serial, seed=batch.picture_seed(seed, relative), **settings)
        assert (dst / relative).read_bytes() == serial.read_bytes(), relative


def hidden_files(folder):
    return [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names if n.startswith(".")]


def test_command_line_on_a_local_cluster(tmp_path):
    src = make_folder(tmp_path, 5, (40, 60))
    dst = tmp_path / "dst"
    done = subprocess.run([sys.executable, "-m", "nubrel.batch", str(src), str(dst), "--workers", "2",
                           "--seed", "5", "--depth", "33", "--verbose"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 1, done.stderr
    written = ["p0.png", "p2.png", "p4.png", "sub/p1.png", "sub/p3.png"]
    for relative in written + ["sub/damaged.png"]:
        assert "%s: seed %d" % (relative, batch.picture_seed(5, relative)) in done.stderr
    assert "6 pictures: 5 written, 1 failed" in done.stderr
    assert "failed: sub/damaged.png: " in done.stderr and "damaged or truncated" in done.stderr
    assert sorted(os.path.relpath(os.path.join(d, n), dst) for d, _, ns in os.walk(dst) for n in ns) == written
    settings = dict(depth=33, noise=10, max_shift=1, repeats=2)
    assert_serial_bytes(src, dst, 5, settings, written, tmp_path)


def test_tiff_and_webp_pictures_with_their_write_options(tmp_path):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    Image.fromarray(picture(30, 40, 3, seed=1)).save(src / "a.TIF")
    Image.fromarray(picture(30, 40, 4, seed=2)).save(src / "sub" / "b.webp", lossless=True)
    Image.fromarray(picture(30, 40, 3, seed=3)).save(src / "c.png")
    dst = tmp_path / "dst"
    # --lossless is for the WebP one only; the others are written as usual.
    done = subprocess.run([sys.executable, "-m", "nubrel.batch", str(src), str(dst), "--workers", "1",
                           "--seed", "4", "--lossless"], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "3 pictures: 3 written, 0 failed" in done.stderr
    for relative, options in (("a.TIF", {}), ("sub/b.webp", {"lossless": True}), ("c.png", {})):
        serial = tmp_path / ("serial" + os.path.splitext(relative)[1])
        nubrel.apply_file(src / relative, serial, seed=batch.picture_seed(4, relative), **options)
        assert (dst / relative).read_bytes() == serial.read_bytes(), relative
    assert batch.output_name("sub/b.webp", "tiff") == "sub/b.tif"
    assert batch.output_name("a.TIF", "jpeg") == "a.jpg"


def test_seeds_depend_on_seed_and_path():
    assert batch.picture_seed(5, "a/b.png") == batch.picture_seed(5, "a/b.png")
    assert len({batch.picture_seed(s, p) for s in (5, 6) for p in ("a/b.png", "b/a.png", "a.png")}) == 6
    assert all(0 <= batch.picture_seed(s, "x.png") < 2**32 for s in (0, 2**32 - 1))


@pytest.mark.parametrize("args, words", [
    (["SRC", "SRC"], "the output folder is the input folder"),
    (["SRC/missing", "DST"], "not a folder"),
    (["SRC", "DST", "--depth", "300"], "depth must be between 0 and 255"),
    (["SRC", "DST", "--select", "1,2,3"], "L,T,R,B"),
    (["SRC", "DST", "--workers", "0"], "at least 1"),
    (["SRC", "DST", "--format", "tif", "--quality", "50"], "quality does nothing for TIFF output"),
    (["SRC", "DST", "--format", "jpeg", "--png-level", "3"], "png_level does nothing for JPEG output"),
    (["SRC", "DST", "--png-level", "10"], "png_level must be between 0 and 9"),
    (["SRC", "DST", "--format", "webp", "--effort", "3"],
     "effort does nothing for WebP output (it is for PNG or lossless WebP)"),
    (["SRC", "DST", "--effort", "10"], "effort must be between 0 and 9"),
    (["SRC", "DST", "--effort", "1", "--png-level", "3"], "effort and png_level both set PNG's level"),
    (["SRC", "DST", "--format", "gif"], "invalid choice"),
])
def test_usage_errors(tmp_path, args, words):
    args = [a.replace("SRC", str(tmp_path)).replace("DST", str(tmp_path / "out")) for a in args]
    done = subprocess.run([sys.executable, "-m", "nubrel.batch", *args], capture_output=True, text=True, timeout=60)
    assert done.returncode == 64
    assert words in done.stderr
    assert not (tmp_path / "out").exists()


def test_killed_worker_tasks_are_retried(tmp_path):
    from dask.distributed import Client, LocalCluster

    src = make_folder(tmp_path, 12, (300, 300), damaged=False)
    dst = tmp_path / "dst"
    settings = dict(depth=20, noise=10, max_shift=4, repeats=25)
    finished = []
    result = {}
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        pids = client.run(os.getpid)

        def work():
            result["summary"] = batch.run(src, dst, client=client, seed=9, on_done=lambda *a: finished.append(a),
                                          **settings)

        runner = threading.Thread(target=work)
        runner.start()
        deadline = time.monotonic() + 60
        victim = None
        while victim is None and time.monotonic() < deadline and runner.is_alive():
            if finished:
                busy = [w for w, keys in client.processing().items() if keys and w in pids]
                if busy:
                    victim = busy[0]
            time.sleep(0.01)
        assert victim is not None, "no worker was busy after the first picture"
        os.kill(pids[victim], signal.SIGKILL)
        runner.join(120)
        assert not runner.is_alive()
    summary = result["summary"]
    assert summary.failed == []
    assert len(summary.written) == 12 and len(finished) == 12
    assert len(finished) < 12 + 1  # each picture reported once
    assert hidden_files(dst) == []
    assert_serial_bytes(src, dst, 9, settings, summary.written, tmp_path)


def batch_line(stream):
    """The batch's next line of its own, past any line Dask's logging
    writes first (a note about a stale lock file, say)."""
    for line in stream:
        if line.startswith("nubrel.batch: "):
            return line
    return ""


def test_ctrl_c_stops_the_batch_and_leaves_only_whole_pictures(tmp_path):
    src = make_folder(tmp_path, 16, (300, 300), damaged=False)
    dst = tmp_path / "dst"
    batch_run = subprocess.Popen([sys.executable, "-m", "nubrel.batch", str(src), str(dst), "--workers", "2",
                                  "--repeats", "60", "--max-shift", "20"],
                                 stderr=subprocess.PIPE, text=True)
    first = batch_line(batch_run.stderr)
    assert first.startswith("nubrel.batch: [1/16]"), first
    batch_run.send_signal(signal.SIGINT)
    _, rest = batch_run.communicate(timeout=60)
    assert batch_run.returncode == 130, rest
    assert "interrupted" in rest
    assert hidden_files(dst) == []
    written = [os.path.join(d, n) for d, _, ns in os.walk(dst) for n in ns]
    assert len(written) < 16
    for path in written:
        Image.open(path).load()


def test_name_clashes_are_refused_before_anything_is_written(tmp_path):
    src = tmp_path / "src"
    (src / "a").mkdir(parents=True)
    for name in ("a/p.png", "a/p.jpg", "t.tif", "t.tiff", "q.png"):
        Image.fromarray(picture(20, 20, 3)).save(src / name)
    dst = tmp_path / "dst"
    done = subprocess.run([sys.executable, "-m", "nubrel.batch", str(src), str(dst), "--format", "png"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 64, done.stderr
    assert "a/p.png and a/p.jpg would both be written to %s" % (dst / "a" / "p.png") in done.stderr
    assert not dst.exists()
    with pytest.raises(ValueError, match=r"a/p.png and a/p.jpg would both be written to .*p\.tif;"):
        batch.run(src / ".", dst, format="tiff")
    assert not dst.exists()


@pytest.mark.parametrize("case, code, words", [
    ("file", 73, "is a file, not a folder"),
    ("under a file", 73, "is a file, not a folder"),
    ("no dask", 69, "cannot import Dask's distributed scheduler"),
])
def test_folder_and_dask_problems_are_one_line(tmp_path, case, code, words):
    src = make_folder(tmp_path, 2, (20, 20), damaged=False)
    (tmp_path / "file").write_text("keep")
    dst = {"file": tmp_path / "file", "under a file": tmp_path / "file" / "out", "no dask": tmp_path / "out"}[case]
    # An interpreter without Dask, as far as the batch can tell.
    hide = "import sys; sys.modules['dask'] = None; " if case == "no dask" else ""
    done = subprocess.run([sys.executable, "-c", hide + "import sys; from nubrel import batch; "
                           "sys.exit(batch.main(sys.argv[1:]))", str(src), str(dst)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == code, done.stderr
    assert words in done.stderr and "Traceback" not in done.stderr
    assert len(done.stderr.strip().splitlines()) == 1
    assert (tmp_path / "file").read_text() == "keep" and not (tmp_path / "out").exists()


def small_pictures(folder, count):
    folder.mkdir()
    for i in range(count):
        Image.fromarray(picture(16, 16, 3, seed=i)).save(folder / ("s%04d.png" % i), compress_level=0)
    return folder


def test_ctrl_c_ends_a_large_batch_at_once(tmp_path):
    src = small_pictures(tmp_path / "src", 3000)
    dst = tmp_path / "dst"
    batch_run = subprocess.Popen([sys.executable, "-m", "nubrel.batch", str(src), str(dst), "--workers", "2",
                                  "--repeats", "100", "--max-shift", "16"], stderr=subprocess.PIPE, text=True)
    for _ in range(20):
        assert batch_line(batch_run.stderr).startswith("nubrel.batch: [")
    batch_run.send_signal(signal.SIGINT)
    sent = time.monotonic()
    _, rest = batch_run.communicate(timeout=60)
    assert batch_run.returncode == 130, rest
    assert time.monotonic() - sent < 3
    time.sleep(0.5)  # nothing goes on writing after the batch has ended
    written = sorted(os.listdir(dst))
    assert 20 <= len(written) < 3000 and hidden_files(dst) == []
    time.sleep(1)
    assert sorted(os.listdir(dst)) == written


def start_cluster(port, workers):
    python = sys.executable
    scheduler = subprocess.Popen([python, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                  "--port", str(port), "--no-dashboard"], stderr=subprocess.DEVNULL)
    address = "tcp://127.0.0.1:%d" % port
    started = [subprocess.Popen([python, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                                 "--host", "127.0.0.1", "--no-dashboard"], stderr=subprocess.DEVNULL)
               for _ in range(workers)]
    from dask.distributed import Client
    with Client(address, timeout=30) as client:
        client.wait_for_workers(workers, timeout=30)
    return address, [scheduler] + started


def stop_cluster(processes):
    for process in processes:
        process.kill()
        process.wait()


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_lost_scheduler_is_named_and_a_rerun_finishes(tmp_path):
    src = small_pictures(tmp_path / "src", 600)
    dst = tmp_path / "dst"
    def args(address):
        return [sys.executable, "-m", "nubrel.batch", str(src), str(dst), "--scheduler", address, "--seed", "3",
                "--repeats", "60", "--max-shift", "10"]

    address, processes = start_cluster(free_port(), 2)
    try:
        batch_run = subprocess.Popen(args(address), stderr=subprocess.PIPE, text=True)
        for _ in range(30):
            assert batch_run.stderr.readline().startswith("nubrel.batch: [")
        processes[0].kill()
        _, rest = batch_run.communicate(timeout=60)
    finally:
        stop_cluster(processes)
    assert batch_run.returncode == 75, rest
    lost = [line for line in rest.splitlines() if "lost the scheduler" in line]
    assert lost and lost[0].startswith("nubrel.batch: lost the scheduler at %s; " % address), rest
    assert "Traceback" not in rest and "CancelledError" not in rest
    address, processes = start_cluster(free_port(), 2)
    try:
        again = subprocess.run(args(address) + ["--skip-existing", "-q"],
                               capture_output=True, text=True, timeout=120)
    finally:
        stop_cluster(processes)
    assert again.returncode == 0, again.stderr
    assert "already written, left as they are" in again.stderr
    assert sorted(os.listdir(dst)) == sorted(os.listdir(src))
    settings = dict(repeats=60, max_shift=10)
    for relative in sorted(os.listdir(src))[::37]:
        serial = tmp_path / "serial.png"
        nubrel.apply_file(src / relative, serial, seed=batch.picture_seed(3, relative), **settings)
        assert (dst / relative).read_bytes() == serial.read_bytes(), relative


def test_small_pictures_travel_together_and_large_ones_alone(tmp_path):
    small = small_pictures(tmp_path / "small", 600)
    jobs = [batch.Job(relative=n, src=str(small / n), dst="", seed=0, settings={}) for n in sorted(os.listdir(small))]
    chunks = batch.task_chunks(jobs, workers=4)
    assert [job for chunk in chunks for job in chunk] == jobs
    assert 16 <= len(chunks) <= 40 and max(len(c) for c in chunks) <= batch.TASK_PICTURES
    large = tmp_path / "large"
    large.mkdir()
    for i in range(6):
        (large / ("l%d.png" % i)).write_bytes(b"x" * (batch.TASK_BYTES + 1))
    jobs = [batch.Job(relative=n, src=str(large / n), dst="", seed=0, settings={}) for n in sorted(os.listdir(large))]
    assert [len(c) for c in batch.task_chunks(jobs, workers=2)] == [1] * 6


@pytest.mark.parametrize("given, wanted", [
    ({"effort": 3}, {"a.png": {"effort": 3}, "b.webp": {}, "c.tif": {}}),
    ({"effort": 3, "lossless": True}, {"a.png": {"effort": 3}, "b.webp": {"effort": 3, "lossless": True},
                                       "c.tif": {}}),
])
def test_effort_goes_to_the_outputs_that_take_it(tmp_path, given, wanted):
    jobs = batch._make_jobs(str(tmp_path), str(tmp_path / "out"), list(wanted), 1, {}, None, None, given)
    assert {job.relative: job.write for job in jobs} == wanted
