"""Trelvane from Python: the runs, sweeps and summaries of ``trelvane-cli``, with the same
options, the same results and the same messages.

>>> import trelvane
>>> result = trelvane.run(seed=7, radius=5, minority="20%")
>>> print(result.log)                        # what `trelvane-cli run --seed 7 ...` writes
>>> frame = trelvane.sweep(radius=[5, 10, 15], replicates=3, base_seed=1)
>>> trelvane.summarize(frame)
"""

from ._trelvane import Simulation, __version__, run, summarize, sweep

__all__ = ["Simulation", "__version__", "run", "summarize", "sweep"]
