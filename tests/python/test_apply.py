"""nubrel.apply on numpy arrays: the same bytes as the command, any layout,
in place, progress, cancellation and refusals."""

import inspect
import os
import signal
import threading
import time

import numpy as np
import pytest

import nubrel
from conftest import command_result, picture, run_command

SETTINGS = dict(depth=40, noise=25, max_shift=3, repeats=2)


@pytest.mark.parametrize("channels", [0, 1, 3, 4], ids=["grey", "grey1", "rgb", "rgba"])
@pytest.mark.parametrize("select", [None, (5, 7, 40, 30)], ids=["whole", "select"])
def test_same_bytes_as_command(tmp_path, channels, select):
    pixels = picture(47, 61, channels)
    args = ["--seed", 1234, "--depth", 40, "--noise", 25, "--max-shift", 3, "--repeats", 2]
    if select:
        args += ["--select", ",".join(map(str, select))]
    expected = command_result(tmp_path, pixels, *args)
    got = nubrel.apply(pixels, seed=1234, select=select, **SETTINGS)
    assert got.shape == pixels.shape and got.dtype == np.uint8
    assert np.array_equal(got, expected)
    assert not np.array_equal(got, pixels)
    if select:
        outside = np.ones(pixels.shape[:2], bool)
        outside[7:31, 5:41] = False
        assert np.array_equal(got[outside], pixels[outside])


def test_stored_and_default_settings_as_command(tmp_path):
    pixels = picture(40, 50, 3)
    assert np.array_equal(nubrel.apply(pixels, seed=9), command_result(tmp_path, pixels, "--seed", 9))
    from conftest import run_command
    run_command("prefs", "set", "depth=60", "repeats=3")
    try:
        assert np.array_equal(nubrel.apply(pixels, seed=9), command_result(tmp_path, pixels, "--seed", 9))
        assert not np.array_equal(nubrel.apply(pixels, seed=9), nubrel.apply(pixels, seed=9, depth=20, repeats=2))
    finally:
        run_command("prefs", "reset")


def test_max_shift_beyond_the_picture_as_command(tmp_path):
    pixels = picture(9, 30, 3)
    expected = command_result(tmp_path, pixels, "--seed", 3, "--max-shift", 500)
    with pytest.warns(UserWarning) as caught:
        got = nubrel.apply(pixels, seed=3, max_shift=500)
    assert np.array_equal(got, expected)
    # The command's note, word for word.
    note = run_command("apply", "--seed", 3, "--max-shift", 500, tmp_path / "command-in.png",
                       tmp_path / "again.png").stderr
    assert [str(w.message) for w in caught] == ["max-shift 500 reduced to 9 to fit the 30 x 9 picture"]
    assert str(caught[0].message) in note and caught[0].filename == __file__


@pytest.mark.parametrize("dtype", ["uint16", "float32", "float64"])
def test_uint16_and_float_pixels_keep_their_dtype(tmp_path, dtype):
    base = picture(30, 41, 3).astype(np.uint32)
    if dtype == "uint16":
        # Values between the uint8 ones, so that the rounding shows.
        given = (base * 257 + np.arange(41)[None, :, None] * 3).clip(0, 65535).astype(np.uint16)
        rounded = ((given.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)
    else:
        given = (base / 255.0).astype(dtype)
        rounded = base.astype(np.uint8)
    expected = command_result(tmp_path, rounded, "--seed", 8)
    got = nubrel.apply(given, seed=8)
    assert got.dtype == given.dtype and got.shape == given.shape
    if dtype == "uint16":
        assert np.array_equal(got, expected.astype(np.uint16) * 257)
    else:
        assert np.array_equal(np.rint(got.astype(np.float64) * 255), expected)
    out = np.zeros_like(given)
    assert nubrel.apply(given, seed=8, out=out) is out and np.array_equal(out, got)
    with pytest.raises(TypeError, match="out must be a %s array" % dtype):
        nubrel.apply(given, out=np.zeros(given.shape, np.uint8))


def test_any_strides_give_the_contiguous_result():
    base = picture(64, 80, 4)
    views = {
        "every other row, reversed columns": base[::2, ::-1, :],
        "channels of a wider array": base[..., :3],
        "fortran order": np.asfortranarray(base),
        "grey column of rgba": base[:, :, 1],
        "transposed": base.transpose(1, 0, 2),
    }
    for name, view in views.items():
        expected = nubrel.apply(np.ascontiguousarray(view), seed=77, **SETTINGS)
        assert np.array_equal(nubrel.apply(view, seed=77, **SETTINGS), expected), name


@pytest.mark.parametrize("channels", [0, 1, 3, 4], ids=["grey", "grey1", "rgb", "rgba"])
def test_result_made_without_a_copy_is_a_plain_array(tmp_path, channels):
    # 64 wide: the bitmap's rows lie as the array's would, so the result is
    # the add-on's bitmap itself (an odd width, as above, takes a copy).
    pixels = picture(30, 64, channels)
    expected = command_result(tmp_path, pixels, "--seed", 21, "--max-shift", 9)
    got = nubrel.apply(pixels, seed=21, max_shift=9)
    assert np.array_equal(got, expected)
    assert got.shape == pixels.shape and got.dtype == np.uint8
    assert got.flags.c_contiguous and got.flags.writeable and got.flags.aligned
    # Its memory lives as long as the array, and is its own.
    again = nubrel.apply(pixels, seed=21, max_shift=9)
    got[...] = 0
    del again
    assert np.array_equal(nubrel.apply(pixels, seed=21, max_shift=9), expected)
    assert not got.any()
    view = got[1:3]
    del got
    assert not view.any() and view.shape[0] == 2


def test_input_untouched_and_out_in_place():
    pixels = picture(50, 40, 3)
    before = pixels.copy()
    fresh = nubrel.apply(pixels, seed=5)
    assert np.array_equal(pixels, before)

    result = nubrel.apply(pixels, seed=5, out=pixels)
    assert result is pixels
    assert np.array_equal(pixels, fresh)

    # A strided out, written through its view.
    target = np.zeros((50, 80, 3), np.uint8)
    nubrel.apply(before, seed=5, out=target[:, ::2])
    assert np.array_equal(target[:, ::2], fresh)
    assert not target[:, 1::2].any()


def test_progress_order_and_thread():
    calls = []
    caller = threading.get_ident()
    nubrel.apply(picture(60, 70, 3), seed=1, progress=lambda label, fraction:
                 calls.append((label, fraction, threading.get_ident())))
    labels = [label for label, _, _ in calls]
    fractions = [fraction for _, fraction, _ in calls]
    assert labels[0] == "Generating nubrel"
    assert "Applying repetitions" in labels
    first_rep = labels.index("Applying repetitions")
    assert set(labels[:first_rep]) == {"Generating nubrel"}
    assert set(labels[first_rep:]) == {"Applying repetitions"}
    assert fractions == sorted(fractions)
    assert fractions[0] == 0.0 and fractions[-1] == 1.0
    assert fractions[first_rep] == pytest.approx(0.25)
    assert {thread for _, _, thread in calls} == {caller}


class Stop(Exception):
    pass


def test_exception_in_progress_cancels_and_leaves_out_alone():
    pixels = picture(200, 200, 3)
    out = np.full_like(pixels, 7)
    seen = []

    def progress(label, fraction):
        seen.append(fraction)
        if fraction >= 0.25:
            raise Stop("enough")

    with pytest.raises(Stop, match="enough"):
        nubrel.apply(pixels, seed=2, repeats=20, progress=progress, out=out)
    assert (out == 7).all()
    assert max(seen) < 0.3  # no report after the one that raised
    # The next run starts afresh and is whole.
    assert np.array_equal(nubrel.apply(pixels, seed=2, repeats=20), nubrel.apply(pixels, seed=2, repeats=20))


@pytest.mark.parametrize("how", ["signal", "interrupt_main"])
def test_keyboard_interrupt_from_another_thread(how):
    # The other thread interrupts once the run has reported, and the run's
    # next report waits for that, so the interrupt always lands mid-run
    # however fast or loaded the machine is.
    pixels = picture(700, 700, 3)
    fractions = []
    started = threading.Event()
    sent = threading.Event()

    def interrupt():
        started.wait(10)
        if how == "signal":
            os.kill(os.getpid(), signal.SIGINT)
        else:
            import _thread
            _thread.interrupt_main()
        sent.set()

    def progress(label, fraction):
        fractions.append(fraction)
        if not started.is_set():
            started.set()
            sent.wait(10)

    out = np.zeros_like(pixels)
    threading.Thread(target=interrupt).start()
    with pytest.raises(KeyboardInterrupt):
        nubrel.apply(pixels, seed=4, repeats=30, max_shift=5, out=out, progress=progress)
    assert fractions and fractions[-1] < 1.0
    assert not out.any()
    # Nothing lingers: the module takes the next run at once.
    assert nubrel.apply(pixels[:10, :10], seed=1).shape == (10, 10, 3)


def test_gil_released_and_runs_serialised():
    # Runs of a few tenths of a second each, so that the main thread's
    # ticks while they last are many on any machine.
    pixels = picture(1200, 1200, 3)
    expected = nubrel.apply(pixels, seed=11, repeats=40)
    results = {}
    ticks = []

    def run(key):
        results[key] = nubrel.apply(pixels, seed=11, repeats=40)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(3)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        ticks.append(1)  # Python keeps running while the effect does
        time.sleep(0.001)
    for t in threads:
        t.join()
    assert len(ticks) > 10
    for k in range(3):
        assert np.array_equal(results[k], expected)


GOOD = picture(20, 20, 3)


@pytest.mark.parametrize("call, error, words", [
    (lambda: nubrel.apply(GOOD.astype(np.float64)), ValueError, "floating-point pixels are 0"),
    (lambda: nubrel.apply(GOOD.astype(np.float32) / 0), ValueError, "not numbers"),
    (lambda: nubrel.apply(GOOD.astype(np.int32)), TypeError, "uint8, uint16 or floating-point"),
    (lambda: nubrel.apply(GOOD.astype(np.int8)), TypeError, "uint8"),
    (lambda: nubrel.apply(GOOD.astype(bool)), TypeError, "uint8"),
    (lambda: nubrel.apply(GOOD[..., :2]), ValueError, "channels"),
    (lambda: nubrel.apply(GOOD[0, :, 0]), ValueError, "shape"),
    (lambda: nubrel.apply(GOOD[None]), ValueError, "shape"),
    (lambda: nubrel.apply(GOOD[:0]), ValueError, "empty"),
    (lambda: nubrel.apply("picture.png"), TypeError, "uint8"),
    (lambda: nubrel.apply(GOOD, depth=256), ValueError, "depth"),
    (lambda: nubrel.apply(GOOD, noise=-1), ValueError, "noise"),
    (lambda: nubrel.apply(GOOD, max_shift=1001), ValueError, "max_shift"),
    (lambda: nubrel.apply(GOOD, repeats=2**70), ValueError, "repeats"),
    (lambda: nubrel.apply(GOOD, depth=1.5), TypeError, "depth"),
    (lambda: nubrel.apply(GOOD, depth=True), TypeError, "depth"),
    (lambda: nubrel.apply(GOOD, depth="3"), TypeError, "depth"),
    (lambda: nubrel.apply(GOOD, seed=-1), ValueError, "seed"),
    (lambda: nubrel.apply(GOOD, seed=2**32), ValueError, "seed"),
    (lambda: nubrel.apply(GOOD, select=(1, 2, 3)), TypeError, "select"),
    (lambda: nubrel.apply(GOOD, select=(5, 5, 4, 9)), ValueError, "empty"),
    (lambda: nubrel.apply(GOOD, select=(30, 0, 40, 10)), ValueError, "outside"),
    (lambda: nubrel.apply(GOOD, select=(0, 0, 5, 5.5)), TypeError, "select bottom"),
    (lambda: nubrel.apply(GOOD, progress="yes"), TypeError, "progress"),
    (lambda: nubrel.apply(GOOD, out=np.zeros((20, 21, 3), np.uint8)), ValueError, "shape"),
    (lambda: nubrel.apply(GOOD, out=np.zeros((20, 20, 3), np.int16)), TypeError, "uint8"),
    (lambda: nubrel.apply(GOOD, out=[[0]]), TypeError, "out"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_bad_arguments_are_named(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_read_only_out_is_refused_and_untouched():
    out = np.zeros_like(GOOD)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        nubrel.apply(GOOD, out=out)
    assert not out.any()


def test_selection_is_clipped_and_pillow_images_are_taken():
    from PIL import Image
    pixels = picture(30, 30, 3)
    clipped = nubrel.apply(pixels, seed=8, select=(-10, -10, 100, 100))
    assert np.array_equal(clipped, nubrel.apply(pixels, seed=8))
    assert np.array_equal(nubrel.apply(Image.fromarray(pixels), seed=8), clipped)


def test_info_and_defaults():
    info = nubrel.info()
    assert info["name"] == "Nubrel" and info["version"] == 101 and info["category"] == "Effects"
    assert info["info"].startswith("Sort of like applying the image to a nubrel's surface.")
    assert os.path.isfile(info["path"])
    assert info["settings"]["depth"] == {"default": 20, "min": 0, "max": 255}
    assert info["settings"]["max_shift"]["max"] == 1000
    assert nubrel.defaults() == {"depth": 20, "noise": 10, "max_shift": 1, "repeats": 2}
    assert "serialised" in nubrel.apply.__doc__ and "KeyboardInterrupt" in nubrel.apply.__doc__


def test_one_signature_for_help_and_inspect():
    import pydoc
    for function in (nubrel.apply, nubrel.apply_file, nubrel.resolve_settings, nubrel.formats):
        inspect.signature(function)
        shown = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert shown.count(function.__name__ + "(") == 1, shown[:300]
    assert list(inspect.signature(nubrel.apply).parameters)[:2] == ["pixels", list(nubrel.defaults())[0]]
    assert inspect.signature(nubrel.apply_file).parameters["threads"].default == 0


def test_apply_inside_a_progress_callback_is_refused():
    pixels = picture(20, 20, 3)
    inner = []

    def progress(label, fraction):
        inner.append(fraction)
        nubrel.apply(pixels)

    with pytest.raises(RuntimeError, match="inside a progress callback"):
        nubrel.apply(pixels, progress=progress)
    assert inner and nubrel.apply(pixels, seed=1).shape == pixels.shape


def test_fork_while_another_thread_runs():
    big = picture(1200, 1200, 3)
    started = threading.Event()

    def long_run():
        nubrel.apply(big, repeats=40, progress=lambda label, fraction: started.set())

    runner = threading.Thread(target=long_run)
    runner.start()
    assert started.wait(30)
    pid = os.fork()
    if pid == 0:
        try:
            ok = nubrel.apply(picture(20, 20, 3), seed=2, progress=lambda l, f: None).shape == (20, 20, 3)
        finally:
            os._exit(0 if ok else 3)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("apply in the forked child did not finish")
    runner.join()
    assert os.waitstatus_to_exitcode(status) == 0
