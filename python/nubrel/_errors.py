"""The exceptions that nubrel raises for failures of the host and its files."""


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
    """An input file that cannot be opened (missing, a folder, not readable)."""

    def __init__(self, message, filename=None, exit_code=66):
        Exception.__init__(self, message)
        self.filename = filename
        self.exit_code = exit_code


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
