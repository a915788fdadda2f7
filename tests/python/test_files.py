"""nubrel.apply_file: the command's bytes, its errors as nubrel.Error
subclasses naming the file, and nothing half-written."""

import errno
import os

import numpy as np
import pytest
from PIL import Image

import nubrel
from conftest import picture, run_command


@pytest.fixture
def source(tmp_path):
    path = tmp_path / "in.png"
    Image.fromarray(picture(45, 64, 4)).save(path)
    return path


@pytest.mark.parametrize("name, extra, extra_args", [
    ("out.png", {}, []),
    ("out.png", {"png_level": 6}, ["--png-level", 6]),
    ("out.png", {"effort": 6}, ["--effort", 6]),
    ("out.jpg", {"quality": 80}, ["--quality", 80]),
])
def test_same_bytes_as_command(tmp_path, source, name, extra, extra_args):
    dst = tmp_path / name
    nubrel.apply_file(source, dst, seed=21, depth=35, select=(2, 3, 50, 40), **extra)
    args = ["--seed", 21, "--depth", 35, "--select", "2,3,50,40", *extra_args]
    run_command("apply", "-q", source, tmp_path / ("command-" + name), *args)
    assert dst.read_bytes() == (tmp_path / ("command-" + name)).read_bytes()


@pytest.mark.parametrize("name, options, args", [
    ("out.tif", {}, []),
    ("out.tiff", {"compression": "deflate"}, ["--compression", "deflate"]),
    ("out.webp", {"lossless": True}, ["--lossless"]),
    ("out.webp", {"lossless": True, "quality": 20}, ["--lossless", "--quality", 20]),
    ("out.webp", {"lossless": True, "effort": 3}, ["--lossless", "--effort", 3]),
])
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
def test_tiff_and_webp_bytes_as_command(tmp_path, name, options, args, mode):
    src = tmp_path / "in.png"
    Image.fromarray(picture(37, 51, 4)).convert(mode).save(src)
    dst = tmp_path / name
    nubrel.apply_file(src, dst, seed=8, **options)
    run_command("apply", "-q", "--seed", 8, *args, src, tmp_path / ("command-" + name))
    assert dst.read_bytes() == (tmp_path / ("command-" + name)).read_bytes()
    # The kind is kept (WebP has no grey: it keeps the alpha).
    kept = mode if name.startswith("out.tif") else ("RGBA" if "A" in mode else "RGB")
    assert Image.open(dst).mode == kept


def test_format_names_and_the_formats_table(tmp_path, source):
    table = nubrel.formats()
    assert list(table) == ["png", "jpeg", "tiff", "webp", "heif", "avif", "jxl"]
    assert table["tiff"]["extensions"] == (".tif", ".tiff")
    assert table["webp"]["options"] == ("quality", "lossless", "effort")
    assert table["webp"]["lossless_only"] == ("effort",)
    assert table["png"]["options"] == ("png_level", "effort")
    assert table["png"]["lossless_only"] == ()
    for word, magic in (("TIF", b"II*\0"), ("webp", b"RIFF"), ("jpg", b"\xff\xd8")):
        dst = tmp_path / ("out-" + word)
        nubrel.apply_file(source, dst, seed=2, format=word)
        assert dst.read_bytes()[:len(magic)] == magic


@pytest.mark.parametrize("name, options, words", [
    ("out.png", {"quality": 50}, "quality does nothing for PNG output (it is for JPEG, WebP, HEIF, AVIF or JPEG XL)"),
    ("out.tif", {"quality": 50}, "quality does nothing for TIFF output"),
    ("out.jpg", {"lossless": True}, "lossless does nothing for JPEG output (it is for WebP, HEIF, AVIF or JPEG XL)"),
    ("out.webp", {"compression": "lzw"}, "compression does nothing for WebP output (it is for TIFF)"),
    ("out.jpg", {"png_level": 3}, "png_level does nothing for JPEG output (it is for PNG)"),
    ("out.jpg", {"effort": 3}, "effort does nothing for JPEG output (it is for PNG or lossless WebP)"),
    ("out.webp", {"effort": 3}, "effort does nothing for lossy WebP output (it is for PNG or lossless WebP)"),
    ("out.png", {"effort": 3, "png_level": 3}, "effort and png_level both set PNG's level"),
    ("out.png", {"format": "tiff"}, 'format="tiff" contradicts the name'),
    ("out.x", {}, ".webp, .heic, .heif, .avif, .jxl, or format="),
])
def test_options_the_format_does_not_take_are_refused(tmp_path, source, temp_files, name, options, words):
    before = temp_files()
    with pytest.raises(nubrel.UsageError) as caught:
        nubrel.apply_file(source, tmp_path / name, seed=1, **options)
    assert words in str(caught.value)
    assert caught.value.filename == str(tmp_path / name)
    assert temp_files() == before


def test_format_by_argument_and_in_place(tmp_path, source):
    dst = tmp_path / "written.out"
    nubrel.apply_file(str(source), str(dst), seed=4, format="PNG")
    assert dst.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    expected = dst.read_bytes()
    nubrel.apply_file(source, source, seed=4)  # read whole before it is replaced
    assert source.read_bytes() == expected


def damaged(tmp_path):
    path = tmp_path / "damaged.png"
    good = tmp_path / "good.png"
    Image.fromarray(picture(30, 30, 3)).save(good)
    path.write_bytes(good.read_bytes()[:120])
    return path


@pytest.mark.parametrize("name, keep", [("damaged.tif", 200), ("damaged.webp", 40)])
def test_damaged_tiff_and_webp_are_data_errors(tmp_path, source, temp_files, name, keep):
    whole = tmp_path / ("whole" + os.path.splitext(name)[1])
    Image.fromarray(picture(40, 40, 3)).save(whole)
    src = tmp_path / name
    src.write_bytes(whole.read_bytes()[:keep])
    before = temp_files()
    with pytest.raises(nubrel.DataError) as caught:
        nubrel.apply_file(src, tmp_path / "out.png", seed=1)
    assert caught.value.filename == str(src) and str(src) in str(caught.value)
    assert caught.value.exit_code == 65
    assert temp_files() == before


@pytest.mark.parametrize("case, error, code", [
    ("missing", nubrel.InputError, 66),
    ("folder", nubrel.InputError, 66),
    ("damaged", nubrel.DataError, 65),
    ("not a picture", nubrel.DataError, 65),
    ("too many pixels", nubrel.DataError, 65),
    ("unwritable", nubrel.OutputError, 73),
    ("no such folder", nubrel.OutputError, 73),
    ("unknown extension", nubrel.UsageError, 64),
])
def test_errors_name_the_file_and_leave_nothing(tmp_path, source, temp_files, case, error, code):
    dst = tmp_path / "out.png"
    dst.write_bytes(b"keep me")
    kwargs = {}
    src = source
    if case == "missing":
        src = tmp_path / "missing.png"
    elif case == "folder":
        src = tmp_path
    elif case == "damaged":
        src = damaged(tmp_path)
    elif case == "not a picture":
        src = tmp_path / "text.png"
        src.write_text("hello")
    elif case == "too many pixels":
        kwargs["max_pixels"] = 100
    elif case == "unwritable":
        locked = tmp_path / "locked"
        locked.mkdir()
        locked.chmod(0o500)
        dst = locked / "out.png"
        if os.access(locked, os.W_OK):  # root writes anywhere: use a folder that is a file
            dst = source / "out.png"
    elif case == "no such folder":
        dst = tmp_path / "nowhere" / "out.png"
    elif case == "unknown extension":
        dst = tmp_path / "out.bmp"
    before = temp_files()
    with pytest.raises(error) as caught:
        nubrel.apply_file(src, dst, seed=1, **kwargs)
    assert caught.value.exit_code == code
    named = str(src) if code in (65, 66) else str(dst)
    assert caught.value.filename == named
    assert named in str(caught.value)
    assert isinstance(caught.value, nubrel.Error)
    assert temp_files() == before
    assert (tmp_path / "out.png").read_bytes() == b"keep me"


def test_cancel_by_progress_leaves_no_output(tmp_path, source, temp_files):
    dst = tmp_path / "out.png"
    before = temp_files()

    def progress(label, fraction):
        if label == "Applying repetitions":
            raise KeyError("stop")

    with pytest.raises(KeyError):
        nubrel.apply_file(source, dst, seed=1, progress=progress)
    assert temp_files() == before


@pytest.mark.parametrize("kwargs, error, words", [
    ({"format": "gif"}, ValueError, "format"),
    ({"quality": 0}, ValueError, "quality"),
    ({"compression": "zip"}, ValueError, "compression"),
    ({"png_level": 10}, ValueError, "png_level"),
    ({"effort": 10}, ValueError, "effort must be between 0 and 9, not 10"),
    ({"lossless": 1}, TypeError, "lossless"),
    ({"depth": 999}, ValueError, "depth"),
    ({"max_pixels": 0}, ValueError, "max_pixels"),
])
def test_bad_arguments(tmp_path, source, kwargs, error, words):
    with pytest.raises(error, match=words):
        nubrel.apply_file(source, tmp_path / "out.png", **kwargs)
    assert not (tmp_path / "out.png").exists()


def test_paths_must_be_paths(tmp_path, source):
    with pytest.raises(TypeError, match="src"):
        nubrel.apply_file(3, tmp_path / "out.png")
    with pytest.raises(ValueError, match="dst"):
        nubrel.apply_file(source, "")


def test_paths_as_open_takes_them(tmp_path, source):
    """bytes, os.PathLike and names that are not UTF-8, as open() takes them."""
    odd = os.fsdecode(os.fsencode(str(tmp_path)) + b"/in-\xff.png")
    os.link(source, odd)
    nubrel.apply_file(os.fsencode(source), os.fsencode(str(tmp_path / "a.png")), seed=4)
    nubrel.apply_file(odd, os.fsdecode(os.fsencode(str(tmp_path)) + b"/out-\xfe.png"), seed=4)
    assert (tmp_path / "a.png").read_bytes() == open(os.fsencode(str(tmp_path)) + b"/out-\xfe.png", "rb").read()
    missing = os.fsdecode(os.fsencode(str(tmp_path)) + b"/gone-\xff.png")
    with pytest.raises(FileNotFoundError) as caught:
        nubrel.apply_file(missing, tmp_path / "b.png")
    assert caught.value.filename == missing and missing in str(caught.value)


@pytest.mark.parametrize("case, kind, code", [
    ("missing", FileNotFoundError, errno.ENOENT),
    ("folder", IsADirectoryError, errno.EISDIR),
    ("unreadable", PermissionError, errno.EACCES),
])
def test_input_errors_are_the_oserrors_open_raises(tmp_path, source, case, kind, code):
    src = {"missing": tmp_path / "missing.png", "folder": tmp_path, "unreadable": source}[case]
    if case == "unreadable":
        source.chmod(0)
        if os.access(source, os.R_OK):
            pytest.skip("this user reads any file")
    with pytest.raises(kind) as caught:
        nubrel.apply_file(src, tmp_path / "out.png")
    assert isinstance(caught.value, nubrel.InputError) and caught.value.exit_code == 66
    assert caught.value.errno == code and caught.value.filename == str(src)
    assert not (tmp_path / "out.png").exists()


def test_callback_raising_at_the_end_leaves_nothing(tmp_path, source, temp_files):
    before = temp_files()
    seen = []

    def progress(label, fraction):
        seen.append(fraction)
        if fraction >= 1.0:
            raise KeyError("at the end")

    with pytest.raises(KeyError):
        nubrel.apply_file(source, tmp_path / "out.png", seed=1, progress=progress)
    assert seen[-1] == 1.0 and temp_files() == before


def test_png_threads_do_not_change_the_bytes(tmp_path):
    src = tmp_path / "wide.png"
    Image.fromarray(picture(400, 500, 3)).save(src)
    outputs = []
    for threads in (1, 3, 0):
        dst = tmp_path / ("out-%d.png" % threads)
        nubrel.apply_file(src, dst, seed=6, threads=threads)
        outputs.append(dst.read_bytes())
    assert outputs[0] == outputs[1] == outputs[2]
    with pytest.raises(ValueError, match="threads"):
        nubrel.apply_file(src, tmp_path / "x.png", threads=-1)


@pytest.mark.parametrize("flags, args", [
    ({}, []),
    ({"auto_orient": True}, ["--auto-orient"]),
    ({"strip": True}, ["--strip"]),
    ({"strip": True, "auto_orient": True}, ["--strip", "--auto-orient"]),
])
def test_metadata_strip_and_auto_orient_as_command(tmp_path, flags, args):
    src = tmp_path / "phone.jpg"
    exif = Image.Exif()
    exif[0x0112] = 6  # orientation
    exif[0x010F] = "PhoneCo"  # make
    Image.fromarray(picture(30, 20, 3)).save(src, exif=exif, comment=b"hello")
    dst = tmp_path / "out.png"
    nubrel.apply_file(src, dst, seed=4, select=(1, 2, 9, 19), **flags)
    run_command("apply", "-q", "--seed", 4, "--select", "1,2,9,19", *args, src, tmp_path / "command.png")
    assert dst.read_bytes() == (tmp_path / "command.png").read_bytes()
    out = Image.open(dst)
    assert out.size == ((30, 20) if flags.get("auto_orient") else (20, 30))
    kept = out.getexif()
    if flags.get("strip"):
        assert 0x010F not in kept and "Comment" not in out.info
    else:
        assert kept[0x010F] == "PhoneCo" and out.info["Comment"] == "hello"
        assert kept[0x0112] == (1 if flags.get("auto_orient") else 6)
