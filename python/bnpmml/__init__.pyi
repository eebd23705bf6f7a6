from os import PathLike
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt
import pandas as pd

from ._errors import (Error as Error,
                      ImpossibleEvidenceError as ImpossibleEvidenceError,
                      NetworkTooLargeError as NetworkTooLargeError,
                      ParseError as ParseError,
                      UnknownValueError as UnknownValueError,
                      UnsoundNetworkError as UnsoundNetworkError,
                      WriteError as WriteError)

_Value = Union[str, int, float]
_Memory = Union[int, str, None]

class QueryResult:
    posteriors: Dict[str, Dict[str, float]]
    probability_of_evidence: float
    log_probability_of_evidence: float
    evidence: Dict[str, Union[str, Dict[str, float]]]
    def _repr_html_(self) -> str: ...

class Svg(str):
    def _repr_svg_(self) -> str: ...

_Frame = Union[pd.DataFrame, Mapping[str, Sequence[Any]]]
_Bytes = Union[bytes, bytearray, memoryview]

class Counts:
    records: int
    used: int
    weight: float
    unknown: int
    @property
    def tables(self) -> List[npt.NDArray[np.float64]]: ...
    def __add__(self, other: Counts) -> Counts: ...
    def __iadd__(self, other: Counts) -> Counts: ...

class Network:
    @property
    def name(self) -> str: ...
    @property
    def variables(self) -> List[str]: ...
    @property
    def edges(self) -> List[Tuple[str, str]]: ...
    @property
    def notes(self) -> List[Tuple[int, int, str]]: ...
    def states(self, var: str) -> List[str]: ...
    def parents(self, var: str) -> List[str]: ...
    def children(self, var: str) -> List[str]: ...
    def cpt(self, var: str) -> npt.NDArray[np.float64]: ...
    def check(self) -> List[str]: ...
    def save(self, path: Union[str, PathLike[str]],
             format: Optional[str] = ...) -> List[str]: ...
    def dumps(self, format: str = ...) -> Union[str, bytes]: ...
    def to_dot(self) -> str: ...
    def _repr_svg_(self) -> str: ...
    def show(self,
             evidence: Optional[Mapping[str, Union[_Value,
                                                   Mapping[str, float]]]] = ...,
             focus: Optional[str] = ..., radius: int = ...,
             rankdir: str = ..., max_memory: _Memory = ...) -> Svg: ...
    def query(self, targets: Optional[Union[str, Sequence[str]]] = ...,
              evidence: Optional[Mapping[str, Union[_Value,
                                                    Mapping[str, float]]]] = ...,
              max_memory: _Memory = ...) -> QueryResult: ...
    def mpe(self, evidence: Optional[Mapping[str, Any]] = ...,
            top: Optional[int] = ...,
            max_memory: _Memory = ...) -> Union[Dict[str, Any],
                                                List[Dict[str, Any]]]: ...
    def map(self, variables: Union[str, Sequence[str]],
            evidence: Optional[Mapping[str, Any]] = ...,
            max_memory: _Memory = ...) -> Dict[str, Any]: ...
    def joint(self, variables: Union[str, Sequence[str]],
              evidence: Optional[Mapping[str, Any]] = ...,
              max_memory: _Memory = ...) -> npt.NDArray[np.float64]: ...
    def mutual_information(self, a: str, b: str,
                           evidence: Optional[Mapping[str, Any]] = ...,
                           max_memory: _Memory = ...) -> float: ...
    def informative(self, target: str,
                    evidence: Optional[Mapping[str, Any]] = ...,
                    k: Optional[int] = ...,
                    max_memory: _Memory = ...) -> List[Tuple[str, float]]: ...
    def score(self, frame: Union[pd.DataFrame, Mapping[str, Sequence[Any]]],
              targets: Optional[Union[str, Sequence[str]]] = ...,
              threads: Optional[int] = ...,
              max_memory: _Memory = ...,
              unknown: str = ...) -> pd.DataFrame: ...
    def evaluate(self, frame: Union[pd.DataFrame, Mapping[str, Sequence[Any]]],
                 targets: Optional[Union[str, Sequence[str]]] = ...,
                 threads: Optional[int] = ...,
                 max_memory: _Memory = ...,
                 unknown: str = ...) -> Dict[str, Dict[str, Any]]: ...
    def counts(self, data: _Frame, missing: Optional[str] = ...,
               weight: Optional[str] = ..., unknown: str = ...,
               threads: Optional[int] = ...) -> Counts: ...
    def fit(self, data: Union[_Frame, Counts], prior: str = ...,
            missing: Optional[str] = ..., weight: Optional[str] = ...,
            unknown: str = ..., threads: Optional[int] = ...,
            tolerance: float = ..., max_iterations: int = ...) -> Network: ...
    def update(self, data: Union[_Frame, Counts],
               missing: Optional[str] = ..., weight: Optional[str] = ...,
               unknown: str = ..., threads: Optional[int] = ...) -> Network: ...
    def counts_csv(self, block: _Bytes, header: Optional[_Bytes] = ...,
                   missing: Optional[str] = ..., weight: Optional[str] = ...,
                   unknown: str = ..., threads: Optional[int] = ...,
                   delimiter: Optional[str] = ...) -> Counts: ...
    def score_csv(self, block: _Bytes, header: Optional[_Bytes] = ...,
                  targets: Optional[Union[str, Sequence[str]]] = ...,
                  threads: Optional[int] = ..., delimiter: Optional[str] = ...,
                  max_memory: _Memory = ..., csv: bool = ...,
                  header_row: bool = ...) -> Union[pd.DataFrame, bytes]: ...

def learn(frame: Any, structure: str = ..., target: Optional[str] = ...,
          root: Optional[str] = ..., test: str = ..., alpha: float = ...,
          max_conditioning: int = ..., max_fields: int = ...,
          score: str = ..., max_parents: Optional[int] = ...,
          restarts: int = ..., seed: int = ..., tabu: int = ...,
          whitelist: Sequence[Tuple[str, str]] = ...,
          blacklist: Sequence[Tuple[str, str]] = ...,
          start: Optional[Network] = ..., columns: Optional[Sequence[str]] = ...,
          ignore: Sequence[str] = ..., states_sorted: bool = ...,
          max_states: int = ..., discretise: Optional[str] = ...,
          prior: str = ..., missing: str = ...,
          weight: Optional[str] = ...) -> Network: ...
def cross_validate(frame: Any, folds: int = ..., seed: int = ...,
                   structure: str = ..., target: Optional[str] = ...,
                   **options: Any) -> Dict[str, float]: ...
def load(path: Union[str, bytes, PathLike[str], PathLike[bytes]],
         format: Optional[str] = ...,
         model: Optional[str] = ...) -> Network: ...
def loads(text: Union[str, bytes, bytearray, memoryview],
          format: Optional[str] = ...,
          source: str = ...,
          model: Optional[str] = ...) -> Network: ...
