import sys

from quorvex_cli.main import main

sys.exit(main())
