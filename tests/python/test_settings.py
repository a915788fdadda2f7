"""The setting keywords as the host's settings table gives them: each
function, the type stub and the batch take every row, in order, with its
range; and a row more in the table is a keyword, an option and a usage entry
more of the batch."""

import ast
import importlib
import inspect
import os

import pytest

import nubrel
from nubrel import _nubrel

TABLE = _nubrel._settings()
NAMES = [row["name"] for row in TABLE]
EXTRA = {"name": "weave_angle", "option": "--weave-angle", "min": 0, "max": 90,
         "help": "slant of the weave, in degrees", "label": "Weave angle", "tip": "Slant of the weave",
         "fits_picture": False}


def keywords_of(function):
    """The keywords of a built-in function, from its signature."""
    return list(inspect.signature(function).parameters)


def stub_keywords():
    path = os.path.join(os.path.dirname(nubrel.__file__), "__init__.pyi")
    with open(path) as stub:
        tree = ast.parse(stub.read())
    return {node.name: [a.arg for a in node.args.kwonlyargs] for node in tree.body
            if isinstance(node, ast.FunctionDef)}


def settings_within(keywords):
    at = keywords.index(NAMES[0])
    return keywords[at:at + len(NAMES)]


def test_functions_stub_and_batch_take_the_tables_settings_in_order():
    assert NAMES and len(set(NAMES)) == len(NAMES)
    stub = stub_keywords()
    for function in (nubrel.apply, nubrel.apply_file, nubrel.resolve_settings):
        assert settings_within(keywords_of(function)) == NAMES, function.__name__
        assert settings_within(stub[function.__name__]) == NAMES, function.__name__
    assert set(nubrel.defaults()) >= set(NAMES)
    from nubrel import batch
    assert settings_within(list(inspect.signature(batch.run).parameters)) == NAMES
    for row in TABLE:
        assert "[%s N]" % row["option"] in batch.__doc__
        assert row["option"] == "--" + row["name"].replace("_", "-")


@pytest.mark.parametrize("row", TABLE, ids=NAMES)
def test_each_setting_is_checked_against_its_range(row):
    name = row["name"]
    assert nubrel.resolve_settings(**{name: row["max"]})[name] == row["max"]
    assert nubrel.resolve_settings(**{name: row["min"]})[name] == row["min"]
    for wrong in (row["min"] - 1, row["max"] + 1):
        with pytest.raises(ValueError, match="%s must be between %d and %d, not %d"
                           % (name, row["min"], row["max"], wrong)):
            nubrel.resolve_settings(**{name: wrong})
    with pytest.raises(TypeError, match=name):
        nubrel.resolve_settings(**{name: 1.5})
    assert nubrel.info()["settings"][name]["max"] == row["max"]


@pytest.fixture
def batch_with_extra_row(monkeypatch):
    """nubrel.batch loaded again over a table with a setting more."""
    from nubrel import batch
    monkeypatch.setattr(_nubrel, "_settings", lambda: TABLE + (EXTRA,))
    try:
        yield importlib.reload(batch)
    finally:
        monkeypatch.undo()
        importlib.reload(batch)


def test_a_row_more_is_an_option_and_keyword_more_of_the_batch(batch_with_extra_row, tmp_path):
    batch = batch_with_extra_row
    assert batch.SETTING_NAMES == tuple(NAMES) + ("weave_angle",)
    assert "[--weave-angle N]" in batch.__doc__
    parser = batch._parser()
    args = parser.parse_args(["src", "dst", "--weave-angle", "12"])
    assert args.weave_angle == 12
    assert "0..90 (default: the stored setting" in " ".join(parser.format_help().split())
    parameters = list(inspect.signature(batch.run).parameters)
    assert parameters[parameters.index("weave_angle") - 1] == NAMES[-1]
    with pytest.raises(TypeError, match="unexpected keyword argument 'bogus'"):
        batch.run(str(tmp_path), str(tmp_path / "out"), bogus=1)
