"""The `quorvex` command: exclusive regions, specificity checks and a whole
primer pipeline from a terminal.

The extension module `quorvex` stays free of Python dependencies; this package
is the command around it. Primer design (primer3-py) and pictures (matplotlib)
are imported only by the commands that need them.
"""

from quorvex_cli.main import main

__all__ = ["main"]
