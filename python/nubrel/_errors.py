"""The exceptions that nubrel raises for failures of the host and its files."""

import errno as _errno


class Error(Exception):
    """A failure of the effect, its add-on, its settings store or a picture file.

    ``filename`` names the file at fault when there is one (else None), and
    ``exit_code`` is the status ``nubrel apply`` would end with for the same
    failure (65 bad data, 66 cannot open input, 73 cannot create output, ...).
    """

    def __init__(self, message, filename=None, exit_code=70):
        super().__init__(message)
        self.filename = filename
        self.exit_code = exit_code

    def __str__(self):
        return str(self.args[0]) if self.args else ""


class UsageError(Error, ValueError):
    """A request the host cannot carry out as given (an unknown output format, ...)."""


class DataError(Error, ValueError):
    """A picture file that is damaged, empty, too large or of an unknown kind."""


class InputError(Error, OSError):
    """An input file that cannot be opened (missing, a folder, not readable).

    ``errno`` and ``strerror`` are those of the system's answer when there
    was one (else None); a missing file is also a FileNotFoundError, one
    that may not be read a PermissionError and a folder an
    IsADirectoryError, as open() would raise.
    """

    def __init__(self, message, filename=None, exit_code=66, errno=None):
        Exception.__init__(self, message)
        self.filename = filename
        self.exit_code = exit_code
        self.errno = errno
        self.strerror = None if errno is None else message

    @classmethod
    def _for(cls, message, filename=None, exit_code=66, errno=None):
        """The InputError for errno: of the OSError subclass open() would raise."""
        kind = _INPUT_KINDS.get(errno, cls)
        return kind(message, filename, exit_code, errno)


class MissingInputError(InputError, FileNotFoundError):
    """An input file that does not exist."""


class InputPermissionError(InputError, PermissionError):
    """An input file that may not be read."""


class InputIsFolderError(InputError, IsADirectoryError):
    """An input that is a folder, not a file."""


_INPUT_KINDS = {
    _errno.ENOENT: MissingInputError,
    _errno.ENOTDIR: MissingInputError,
    _errno.EACCES: InputPermissionError,
    _errno.EPERM: InputPermissionError,
    _errno.EISDIR: InputIsFolderError,
}


class OutputError(Error, OSError):
    """An output file that cannot be created or written."""

    def __init__(self, message, filename=None, exit_code=73):
        Exception.__init__(self, message)
        self.filename = filename
        self.exit_code = exit_code


class AddOnError(Error):
    """The effect add-on (Nubrel.so) cannot be found, loaded or used."""


class StoreError(Error):
    """The stored settings are damaged or out of range."""
