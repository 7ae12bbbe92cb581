# Type stubs of the compiled module: every option a keyword, so that editors complete them.
from collections.abc import Callable, Iterable, Iterator, Sequence
from os import PathLike
from typing import Any, Literal

import numpy
import numpy.typing
import pandas

__version__: str

_Number = int | float
_Value = _Number | str
_List = _Value | Iterable[_Value]
_Engine = Literal["literal", "fast"]

class Simulation:
    """One run, played round by round."""

    def __init__(
        self,
        seed: int | None = None,
        *,
        rounds: int | str = 500,
        area: str = "50x50",
        dim_size: int | str = 1,
        dist_stress: _Value = 1.0,
        distance_par: _Value = 4,
        impact: str = "d",
        threshold: _Value = 1.5,
        grid: int | str = 50,
        radius: int | str = 15,
        minority: int | str = "30%",
        strength_max: _Value = 4,
        engine: _Engine = "fast",
    ) -> None: ...
    def step(self) -> int: ...
    def finish(self) -> None: ...
    def __iter__(self) -> Iterator[int]: ...
    def __next__(self) -> int: ...
    @property
    def round(self) -> int: ...
    @property
    def done(self) -> bool: ...
    @property
    def stop_rule(self) -> str: ...
    @property
    def seed(self) -> int: ...
    @property
    def log(self) -> str: ...
    @property
    def groups(self) -> numpy.typing.NDArray[numpy.uint8]: ...
    @property
    def start_groups(self) -> numpy.typing.NDArray[numpy.uint8]: ...
    @property
    def rounds(self) -> pandas.DataFrame: ...
    @property
    def initial_state(self) -> pandas.DataFrame: ...
    @property
    def final_state(self) -> pandas.DataFrame: ...
    @property
    def row(self) -> dict[str, Any]: ...

def run(
    seed: int | None = None,
    *,
    on_round: Callable[[Simulation], object] | None = None,
    rounds: int | str = 500,
    area: str = "50x50",
    dim_size: int | str = 1,
    dist_stress: _Value = 1.0,
    distance_par: _Value = 4,
    impact: str = "d",
    threshold: _Value = 1.5,
    grid: int | str = 50,
    radius: int | str = 15,
    minority: int | str = "30%",
    strength_max: _Value = 4,
    engine: _Engine = "fast",
) -> Simulation: ...
def sweep(
    design: pandas.DataFrame | str | PathLike[str] | None = None,
    replicates: int = 1,
    base_seed: int | None = 0,
    jobs: int | None = 1,
    rows: str | None = None,
    *,
    engine: _Engine = "fast",
    out: str | PathLike[str] | None = None,
    rounds_out: bool = False,
    rounds: bool | _List = False,
    area: _List = ...,
    dim_size: _List = ...,
    dist_stress: _List = ...,
    distance_par: _List = ...,
    impact: _List = ...,
    threshold: _List = ...,
    grid: _List = ...,
    radius: _List = ...,
    minority: _List = ...,
    strength_max: _List = ...,
    **more: _List,
) -> Any: ...
def summarize(
    rows: pandas.DataFrame | str | PathLike[str],
    by: str | Iterable[str] | None = None,
    where: str | Sequence[str] | None = None,
) -> pandas.DataFrame: ...
