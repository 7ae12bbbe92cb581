"""Trelvane from Python: the runs, sweeps and summaries of ``trelvane-cli``, with the same
options, the same results and the same messages.

run() plays one run and returns it as a Simulation; Simulation plays one round by round;
sweep() plays many runs and returns their rows as a pandas DataFrame; summarize() groups a
sweep's rows into cells as `trelvane-cli summarize` does. Options are keywords named as the
command line's flags with _ for - (dist_stress=0.5 is --dist-stress 0.5) and take the same
values; a value the command line refuses raises ValueError with the command line's message.

>>> import trelvane
>>> result = trelvane.run(seed=7, radius=5, minority="20%")
>>> print(result.log)                        # what `trelvane-cli run --seed 7 ...` writes
>>> frame = trelvane.sweep(radius=[5, 10, 15], replicates=3, base_seed=1)
>>> trelvane.summarize(frame)
"""

from ._trelvane import Simulation, __version__, run, summarize, sweep

__all__ = ["Simulation", "__version__", "run", "summarize", "sweep"]
