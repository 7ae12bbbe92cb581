from ._trelvane import Simulation as Simulation
from ._trelvane import __version__ as __version__
from ._trelvane import run as run
from ._trelvane import summarize as summarize
from ._trelvane import sweep as sweep
