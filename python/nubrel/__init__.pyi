# Type stubs for the nubrel package (the extension's functions and the
# exceptions), so that editors and type checkers know the names.
import os
from typing import Callable, Literal, Optional, Sequence, Tuple, TypedDict, Union

import numpy
import numpy.typing

__version__: str

PathLike = Union[str, bytes, os.PathLike]
Progress = Callable[[str, float], object]
Selection = Union[Tuple[int, int, int, int], Sequence[int]]

class SettingInfo(TypedDict):
    default: int
    min: int
    max: int

class FormatInfo(TypedDict):
    name: str
    extensions: Tuple[str, ...]
    options: Tuple[str, ...]

class AddOnInfo(TypedDict):
    name: str
    version: int
    category: str
    info: str
    path: str
    settings: dict[str, SettingInfo]

def apply(
    pixels: numpy.typing.ArrayLike,
    *,
    depth: Optional[int] = ...,
    noise: Optional[int] = ...,
    max_shift: Optional[int] = ...,
    repeats: Optional[int] = ...,
    seed: Optional[int] = ...,
    select: Optional[Selection] = ...,
    progress: Optional[Progress] = ...,
    out: Optional[numpy.ndarray] = ...,
) -> numpy.ndarray:
    """Applies the effect to a uint8 array of shape (H, W), (H, W, 1), (H, W, 3) or (H, W, 4)."""

def apply_file(
    src: PathLike,
    dst: PathLike,
    *,
    depth: Optional[int] = ...,
    noise: Optional[int] = ...,
    max_shift: Optional[int] = ...,
    repeats: Optional[int] = ...,
    seed: Optional[int] = ...,
    select: Optional[Selection] = ...,
    progress: Optional[Progress] = ...,
    format: Optional[str] = ...,
    quality: Optional[int] = ...,
    lossless: bool = ...,
    compression: Optional[Literal["lzw", "deflate"]] = ...,
    png_level: Optional[int] = ...,
    max_pixels: int = ...,
    threads: int = ...,
) -> None:
    """Reads src (PNG, JPEG, TIFF or WebP), applies the effect and writes dst
    ("png", "jpeg", "tiff" or "webp") whole or not at all."""

def formats() -> dict[str, FormatInfo]:
    """The formats apply_file reads and writes: name, extensions and the write options each takes."""

def info() -> AddOnInfo:
    """The add-on's name, version, category, info text, path and settings with their ranges."""

def resolve_settings(
    *,
    depth: Optional[int] = ...,
    noise: Optional[int] = ...,
    max_shift: Optional[int] = ...,
    repeats: Optional[int] = ...,
) -> dict[str, int]:
    """The settings a run would use: each given, else stored, else the default."""

def defaults() -> dict[str, int]:
    """The add-on's default for each setting."""

class Error(Exception):
    filename: Optional[str]
    exit_code: int
    def __init__(self, message: str, filename: Optional[str] = ..., exit_code: int = ...) -> None: ...

class UsageError(Error, ValueError): ...
class DataError(Error, ValueError): ...
class InputError(Error, OSError): ...
class OutputError(Error, OSError): ...
class AddOnError(Error): ...
class StoreError(Error): ...
