"""Bayesian networks from PMML, BIF, XMLBIF and JSON: inspect, convert,
query and score.

    >>> import bnpmml
    >>> net = bnpmml.load("alarm.pmml")
    >>> net.query(["HISTORY"], evidence={"CVP": "LOW"}).posteriors
"""

import operator as _operator
import os as _os

from . import _bnpmml
from ._errors import (Error, ImpossibleEvidenceError, NetworkTooLargeError,
                      ParseError, UnknownValueError, UnsoundNetworkError,
                      WriteError)

__all__ = ["load", "loads", "learn", "cross_validate", "Network", "QueryResult", "Error", "ParseError",
           "UnsoundNetworkError", "NetworkTooLargeError",
           "ImpossibleEvidenceError", "UnknownValueError", "WriteError"]

Network = _bnpmml.Network


def load(path, format=None, model=None):
    """Reads a network from a file; its format is told by its content
    unless ``format`` ("pmml", "bif", "xmlbif", "json", and "pmml-bn",
    "pmml-nb" for the PMML standard's BayesianNetworkModel and
    NaiveBayesModel) says; ``model`` names the model to read of such a
    document that holds several (default: the first). A path that names no
    file raises FileNotFoundError; one that gives no network, ParseError."""
    path = _os.fsencode(path)
    if path != b"-" and not _os.path.exists(path):
        import errno
        raise FileNotFoundError(errno.ENOENT, _os.strerror(errno.ENOENT),
                                _os.fsdecode(path))
    return _bnpmml._load(path, format, model)


def loads(text, format=None, source="<string>", model=None):
    """Reads a network from a str, bytes or any other buffer (bytearray,
    memoryview, ...), like :func:`load`; raises TypeError for anything else.
    A str is read as its UTF-8 bytes; one that has none (a lone surrogate)
    raises ParseError, as every text that gives no network does.

    Names and states whose bytes are no UTF-8 reach Python as the
    "surrogateescape" error handler decodes them (each such byte a lone
    surrogate, as the standard library gives file names) and are found again
    when given back; messages show such bytes as ``\\xe9``."""
    if isinstance(text, str):
        try:
            data = text.encode("utf-8")
        except UnicodeEncodeError as e:
            raise ParseError("%s: %s" % (source, e), source,
                             message=str(e)) from None
    elif isinstance(text, bytes):
        data = text
    else:
        try:
            data = memoryview(text).tobytes()
        except TypeError:
            raise TypeError("loads() takes a str, bytes or a buffer, not %s" %
                            type(text).__name__) from None
    return _bnpmml._loads(data, format, source, model)


def _cell_texts(values):
    """A column's cells as the texts a CSV would hold: missing cells
    (None, NaN, pandas' NA) empty, whole floats without their '.0' (an
    integer column that pandas made float for its missing cells)."""
    import math
    out = []
    for v in values:
        if v is None or (isinstance(v, float) and math.isnan(v)):
            out.append("")
        elif isinstance(v, bool):
            out.append("true" if v else "false")
        elif isinstance(v, float) and v.is_integer():
            out.append(str(int(v)))
        else:
            text = str(v)
            out.append("" if text in ("<NA>", "NaT") else text)
    return out


def _learn_input(frame, structure, target, root, test, alpha,
                 max_conditioning, max_fields, score, max_parents, restarts,
                 seed, tabu, whitelist, blacklist, columns, ignore,
                 states_sorted, max_states, discretise, prior, missing,
                 weight):
    names = [str(c) for c in frame.keys()]
    if columns is not None:
        names = [str(c) for c in columns]
    names = [n for n in names if n not in set(ignore) and n != weight]
    cells = [_cell_texts(list(frame[n])) for n in names]
    options = {
        "structure": structure, "target": target or "", "root": root or "",
        "test": test, "alpha": float(alpha),
        "max_conditioning": int(max_conditioning),
        "max_fields": int(max_fields), "score": score,
        "max_parents": -1 if max_parents is None else int(max_parents),
        "restarts": int(restarts), "seed": int(seed), "tabu": int(tabu),
        "whitelist": [tuple(a) for a in whitelist],
        "blacklist": [tuple(a) for a in blacklist],
        "states_sorted": bool(states_sorted), "max_states": int(max_states),
        "discretise": discretise or "", "prior": prior, "missing": missing,
    }
    return names, cells, options


def learn(frame, structure="hill-climb", target=None, root=None, test="g2",
          alpha=0.01, max_conditioning=5, max_fields=0, score="bic",
          max_parents=None, restarts=0, seed=1, tabu=0, whitelist=(),
          blacklist=(), start=None, columns=None, ignore=(),
          states_sorted=False, max_states=20, discretise=None,
          prior="none", missing="available", weight=None):
    """Learns a network from ``frame`` (a pandas DataFrame, or a dict of
    columns) as the ``learn`` command does from a CSV file: ``structure``
    "naive-bayes", "tan", "markov-blanket" or "hill-climb"; arcs of
    ``whitelist``/``blacklist`` as (from, to) pairs; ``start`` a Network
    whose arcs hill climbing starts from; ``weight`` the column weighing
    the records. The search runs without the interpreter lock."""
    names, cells, options = _learn_input(
        frame, structure, target, root, test, alpha, max_conditioning,
        max_fields, score, max_parents, restarts, seed, tabu, whitelist,
        blacklist, columns, ignore, states_sorted, max_states, discretise,
        prior, missing, weight)
    weights = [] if weight is None else [float(w) for w in frame[weight]]
    return _bnpmml._learn(names, cells, weights, options, start)


def cross_validate(frame, folds=10, seed=1, structure="naive-bayes",
                   target=None, **options):
    """The target's ``folds``-fold cross-validated figures, as ``learn
    --cv`` gives them: {"records", "accuracy", "log_loss", "brier"}; the
    other keywords are :func:`learn`'s (no ``weight``)."""
    defaults = dict(root=None, test="g2", alpha=0.01, max_conditioning=5,
                    max_fields=0, score="bic", max_parents=None, restarts=0,
                    tabu=0, whitelist=(), blacklist=(), columns=None,
                    ignore=(), states_sorted=False, max_states=20,
                    discretise=None, prior="none", missing="available")
    start = options.pop("start", None)
    unknown = set(options) - set(defaults)
    if unknown:
        raise TypeError("cross_validate: no option %s" %
                        ", ".join(sorted(unknown)))
    defaults.update(options)
    names, cells, opts = _learn_input(
        frame, structure, target, seed=seed, weight=None, **defaults)
    return _bnpmml._cross_validate(names, cells, opts, start, int(folds),
                                   int(seed))


class QueryResult:
    """The answer to a query: ``posteriors`` ({variable: {state: p}}),
    ``probability_of_evidence``, ``log_probability_of_evidence`` (natural
    log, exact where the probability underflows) and ``evidence`` as
    resolved ({variable: state})."""

    __slots__ = ("posteriors", "probability_of_evidence",
                 "log_probability_of_evidence", "evidence")

    def __init__(self, raw):
        self.posteriors = raw["posteriors"]
        self.probability_of_evidence = raw["probability_of_evidence"]
        self.log_probability_of_evidence = raw["log_probability_of_evidence"]
        self.evidence = raw["evidence"]

    def __repr__(self):
        return ("QueryResult(probability_of_evidence=%r, posteriors=%r)" %
                (self.probability_of_evidence, self.posteriors))

    def _repr_html_(self):
        """A table per target, a bar and a percentage per state, as the
        browser view draws them (for notebooks)."""
        from html import escape

        parts = ['<div class="bnpmml-query">']
        if self.evidence:
            shown = ", ".join("%s = %s" % (escape(str(k)), escape(str(v)))
                              for k, v in self.evidence.items())
            parts.append("<p>P(evidence) = %.6g given %s</p>" %
                         (self.probability_of_evidence, shown))
        for name, states in self.posteriors.items():
            parts.append('<table style="border-collapse:collapse;'
                         'margin:0 1em 0.5em 0;display:inline-table">'
                         '<tr><th colspan="3" style="text-align:left">%s'
                         '</th></tr>' % escape(str(name)))
            for state, p in states.items():
                width = max(0.0, min(1.0, p)) * 100
                parts.append(
                    '<tr data-variable="%s" data-state="%s" '
                    'data-probability="%r"><td>%s</td><td style="width:8em">'
                    '<div style="background:#e3e8ef"><div style="background:'
                    '#3b73b9;height:0.8em;width:%.1f%%"></div></div></td>'
                    '<td style="text-align:right">%.1f%%</td></tr>' %
                    (escape(str(name), True), escape(str(state), True), p,
                     escape(str(state)), width, 100 * p))
            parts.append("</table>")
        parts.append("</div>")
        return "".join(parts)


def _threads(threads):
    """None for every core, else a count from 1 to 65536, as the tool's
    --threads takes it."""
    if threads is None:
        return 0
    count = _operator.index(threads)
    if not 1 <= count <= 65536:
        raise ValueError("threads: %d not in range 1 to 65536" % count)
    return count


def _memory(max_memory):
    if max_memory is None:
        return 0
    if isinstance(max_memory, str):
        text = max_memory.strip().upper()
        scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:], 1)
        if scale != 1:
            text = text[:-1]
        if not text.isdigit():
            raise ValueError("max_memory: bytes, with an optional K, M or G")
        return int(text) * scale
    return int(max_memory)


def _query(self, targets=None, evidence=None, max_memory=None):
    """Posteriors of ``targets`` (names; default: every variable without
    evidence) given ``evidence`` ({variable: value}, values resolved as
    the ``query`` command does; a value may be a dict {state: weight}, a
    likelihood multiplied into the joint, the states not named 0)."""
    return QueryResult(self._query(targets, evidence, _memory(max_memory)))


def _mpe(self, evidence=None, top=None, max_memory=None):
    """The most probable explanation given ``evidence`` (as ``query``
    takes it): a dict with ``mpe`` ({variable: state} for every variable
    without a hard finding), ``probability`` (P(explanation, evidence)),
    ``posterior_probability``, ``log_probability`` and ``evidence``. Ties
    go to the first states in state order. With ``top`` K: a list of the
    K best such dicts, best first."""
    if top is None:
        return self._mpe(evidence, _memory(max_memory))
    if isinstance(top, bool) or not isinstance(top, int) or top < 1:
        raise ValueError("top: a positive number of explanations")
    return self._top_mpe(evidence, top, _memory(max_memory))


def _map(self, variables, evidence=None, max_memory=None):
    """The most probable states of ``variables`` (names) given
    ``evidence``, the other variables summed out: a dict with ``map``
    ({variable: state}), ``probability``, ``posterior_probability``,
    ``log_probability`` and ``evidence``."""
    return self._map(variables, evidence, _memory(max_memory))


def _joint(self, variables, evidence=None, max_memory=None):
    """The joint posterior of ``variables`` (names) given ``evidence``: a
    numpy array with one axis per variable, its states in order."""
    return self._joint(variables, evidence, _memory(max_memory))


def _mutual_information(self, a, b, evidence=None, max_memory=None):
    """The mutual information of ``a`` and ``b`` given ``evidence``, in
    bits."""
    return self._mutual_information(a, b, evidence, _memory(max_memory))


def _informative(self, target, evidence=None, k=None, max_memory=None):
    """The variables without a hard finding ranked by the mutual
    information (bits) they share with ``target`` given ``evidence``, most
    first: a list of (variable, bits), the first ``k`` when given."""
    ranked = self._informative(target, evidence, _memory(max_memory))
    return ranked if k is None else ranked[:k]


_TRUE_WORDS = ("true", "yes", "1")
_FALSE_WORDS = ("false", "no", "0")


def _bool_states(name, states):
    """The states that a column of booleans means for variable ``name``:
    the one state reading true/yes/1 and the one reading false/no/0 (any
    case)."""
    def only(words):
        found = [s for s in states if s.strip().lower() in words]
        return found[0] if len(found) == 1 else None
    true, false = only(_TRUE_WORDS), only(_FALSE_WORDS)
    if true is None or false is None:
        raise ValueError(
            "column %s holds booleans, but the states of %s (%s) have not "
            "exactly one that reads true/yes/1 and one that reads "
            "false/no/0" % (name, name, ", ".join(states)))
    return true, false


def _is_bool_column(col, dtype):
    import numpy as np
    import pandas as pd

    if isinstance(dtype, pd.BooleanDtype):
        return True
    if not isinstance(dtype, np.dtype):
        return False
    if np.issubdtype(dtype, np.bool_):
        return True
    if dtype != object:
        return False
    cells = col.dropna()
    return len(cells) > 0 and all(isinstance(x, (bool, np.bool_))
                                  for x in cells)


def _column(self, key, col):
    """One column as the C++ side takes it: ("float", array), ("codes",
    codes, categories) or ("object", array), missing values as NaN, -1 or
    None."""
    import numpy as np
    import pandas as pd

    dtype = col.dtype
    if isinstance(dtype, pd.SparseDtype):
        col = col.sparse.to_dense()
        dtype = col.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        codes = np.asarray(col.cat.codes, dtype=np.int64)
        return ("codes", codes, list(col.cat.categories))
    if _is_bool_column(col, dtype):
        true, false = _bool_states(key, self.states(key))
        cells = col.to_numpy(dtype=object, na_value=None)
        codes = np.array([-1 if x is None else (0 if x else 1)
                          for x in cells], dtype=np.int64)
        return ("codes", codes, [true, false])
    if isinstance(dtype, np.dtype) and np.issubdtype(dtype, np.floating):
        return ("float", col.to_numpy(dtype=np.float64))
    # Integers, text, and pandas' extension types (string, Int64, ...) with
    # their missing values as None.
    return ("object", col.to_numpy(dtype=object, na_value=None))


def _weight_column(col):
    """A likelihood column as the C++ side takes it: ("float", array) or
    ("object", array), missing values as NaN or None."""
    import numpy as np
    import pandas as pd

    if isinstance(col.dtype, pd.SparseDtype):
        col = col.sparse.to_dense()
    if isinstance(col.dtype, np.dtype) and np.issubdtype(col.dtype,
                                                         np.floating):
        return ("float", col.to_numpy(dtype=np.float64))
    return ("object", col.to_numpy(dtype=object, na_value=None))


def _no_variable_hint(self, names):
    """Why no column may name a variable: a file read with the wrong
    separator, a first line of values, or names that differ."""
    if len(names) == 1:
        for sep, shown in ((";", "';'"), ("\t", "a tab"), ("|", "'|'"),
                           (",", "','")):
            if sep in names[0]:
                return ("; is the file separated by %s? read it with "
                        "sep=%r" % (shown, sep))
    states = {state for v in self.variables for state in self.states(v)}
    for name in names:
        if name in states:
            return ("; its first line holds values such as '%s': the file "
                    "needs a header row naming the variables" % name)
    return "; the names must be the variables' own, case included"


def _frame_columns(self, frame, skip=(), also=()):
    """The frame (a DataFrame, or a dict of columns) and its columns that
    name variables, warning once of those that name none (but for the
    columns `also` that the caller reads itself)."""
    import warnings

    import pandas as pd

    if not isinstance(frame, pd.DataFrame):
        frame = pd.DataFrame(frame)
    if len(set(frame.columns)) != len(frame.columns):
        raise ValueError("the frame names a column twice")
    known = set(self.variables)
    strays = [str(n) for n in frame.columns
              if str(n) not in known and str(n) not in also]
    if strays and len(strays) == len(frame.columns):
        raise ValueError("the frame's columns (%s) name no variable of the "
                         "network%s" % (", ".join(strays),
                                        _no_variable_hint(self, strays)))
    if strays:
        warnings.warn("ignoring the column%s %s, which name%s no variable" %
                      ("" if len(strays) == 1 else "s", ", ".join(strays),
                       "s" if len(strays) == 1 else ""), stacklevel=3)
    columns = {}
    for name in frame.columns:
        key = str(name)
        if key in known and key not in skip:
            columns[key] = _column(self, key, frame[name])
    return frame, columns


def _frame_and_weights(self, frame, skip=()):
    """_frame_columns, with the frame's VAR:STATE likelihood columns apart
    (as _weight_column gives them) and every column's name."""
    import pandas as pd

    if not isinstance(frame, pd.DataFrame):
        frame = pd.DataFrame(frame)
    names = [str(name) for name in frame.columns]
    weighing = set(self._likelihood_columns(names))
    frame, columns = _frame_columns(self, frame, skip=skip, also=weighing)
    weights = {str(name): _weight_column(frame[name])
               for name in frame.columns if str(name) in weighing}
    return frame, columns, weights, names


def _targets_of(self, targets):
    if targets is None:
        targets = self._targets()
        if not targets:
            raise ValueError("no target: name one, or give the network a "
                             "variable whose role is target")
    elif isinstance(targets, str):
        targets = [targets]
    else:
        targets = [str(t) for t in targets]
    known = set(self.variables)
    for t in targets:
        if t not in known:
            raise KeyError("no variable '%s'" % t)
    return targets


def _check_unknown(self, unknown, policy):
    if policy not in ("raise", "missing"):
        raise ValueError("unknown: 'raise' or 'missing'")
    if unknown and policy == "raise":
        raise UnknownValueError(
            {name: (count, list(examples))
             for name, (count, examples) in unknown.items()},
            {name: self.states(name) for name in unknown})


def _scores_frame(self, targets, given, predicted, posteriors, missing,
                  impossible, index=None):
    """The scores as :meth:`score` returns them; ``given``: the input's
    column names."""
    import numpy as np
    import pandas as pd

    out = {}
    for i, t in enumerate(targets):
        states = np.array(self.states(t) + [None], dtype=object)
        # Truth and prediction never share a name.
        out[t + "_predicted" if t in given else t] = states[predicted[:, i]]
        for s, state in enumerate(self.states(t)):
            out["P(%s=%s)" % (t, state)] = posteriors[i][:, s]
    result = pd.DataFrame(out, index=index)
    result.attrs["records"] = len(result.index)
    result.attrs["missing"] = missing
    result.attrs["impossible"] = impossible
    return result


def _score(self, frame, targets=None, threads=None, max_memory=None,
           unknown="raise"):
    """Scores each record of ``frame`` (a pandas DataFrame, or a dict of
    columns) as the ``score`` command does: for each target T, a column T
    (``T_predicted`` when the frame has a column T) with the most probable
    state and one column ``P(T=s)`` per state. Every target's column is
    left out of the evidence of all of them.

    Columns that name no variable are ignored, with a warning; when none
    names one, ValueError says what the file may have been read wrong
    with (its separator, a missing header row). Floats and
    integers resolve as numbers, text as state texts; pandas' ``string``,
    nullable ``Int64``/``boolean`` and Sparse columns are read too, their
    missing values as missing. A column of booleans means the variable's
    one state that reads true/yes/1 and the one that reads false/no/0 (any
    case); a variable without exactly one of each raises ValueError. A
    value that is no state of its variable raises UnknownValueError naming
    the columns, unless ``unknown="missing"``, which scores it as missing.
    Columns ``VAR:STATE`` give a record's likelihood of VAR, as in the
    ``score`` command: each state its cell's weight (a number, or a text
    that is one), a state without a column or with a missing cell 0; VAR's
    own state wins, a record whose cells are all missing has no finding,
    and a cell that is no non-negative number, or weights all 0, count as
    missing. A target's own ``VAR:STATE`` columns are not read.

    Returns a DataFrame with the frame's index; ``attrs`` holds the counts
    ``records``, ``missing`` and ``impossible`` and, per column, the values
    that were no state (``unknown``: {column: (count, examples)})."""
    targets = _targets_of(self, targets)
    frame, columns, weights, names = _frame_and_weights(self, frame,
                                                        set(targets))
    records = len(frame.index)
    predicted, posteriors, missing, impossible, unknowns = self._score(
        columns, weights, names, targets, records, _threads(threads),
        _memory(max_memory))
    _check_unknown(self, unknowns, unknown)
    result = _scores_frame(self, targets, {str(name) for name in frame.columns},
                           predicted, posteriors, missing, impossible,
                           frame.index)
    result.attrs["unknown"] = dict(unknowns)
    return result


def _evaluate(self, frame, targets=None, threads=None, max_memory=None,
              unknown="raise"):
    """How well the network predicts each target of ``frame``, as the
    ``evaluate`` command does: over the records whose target is a state,
    each predicted with the target's own column alone hidden. Columns are
    read as :meth:`score` reads them (``VAR:STATE`` columns included; a
    target's count where its truth is missing). Returns {target: figures} with
    ``records``, ``missing_truth``, ``impossible``, ``accuracy``,
    ``balanced_accuracy``, ``log_loss`` (inf when some truth had
    probability 0, those counted in ``zero_probability``; the mean over
    the others in ``log_loss_finite``), ``brier``, ``auc_macro``,
    ``auc_weighted``, ``auc`` ({state: AUC}), ``confusion`` (a DataFrame,
    rows the truth and columns the prediction, in state order) and
    ``calibration`` (ten bins: low, high, count, mean_predicted,
    observed). A figure that cannot be computed is None."""
    import pandas as pd

    targets = _targets_of(self, targets)
    frame, columns, weights, names = _frame_and_weights(self, frame)
    for t in targets:
        if t not in columns:
            raise KeyError("the frame has no column %s: a target's truth "
                           "must be given to evaluate it" % t)
    figures, unknowns = self._evaluate(
        columns, weights, names, targets, len(frame.index), _threads(threads),
        _memory(max_memory))
    _check_unknown(self, unknowns, unknown)
    for t, f in figures.items():
        states = f.pop("states")
        f["confusion"] = pd.DataFrame(
            f["confusion"], index=pd.Index(states, name="truth"),
            columns=pd.Index(states, name="prediction"))
    return figures


def _save(self, path, format=None):
    """Writes the network to ``path`` in ``format`` (default: told by the
    extension: .pmml .bif .xml/.xmlbif .json .dot .svg .png; "pmml-bn" and
    "pmml-nb" write the PMML standard's models, a naive Bayes one from a
    network with counts, totalN, and one target). Returns what
    the format could not carry, one line each. The file is written beside
    the target, synced and renamed into place, and the folder synced, so a
    failure never leaves a half-written file or destroys an existing one; a
    symbolic link is written through (its final target is replaced, the link
    stays); a device or a pipe (``/dev/stdout``) is written directly."""
    path = _os.fspath(path)
    data, dropped = self._write(_bnpmml._format_for(path, format))
    # The tool's own whole-file write, which raises OSError as open() does.
    _bnpmml._write_whole(_os.fsencode(path), data)
    return dropped


def _dumps(self, format="json"):
    """The network as text (bytes for "png") in ``format``."""
    data, _ = self._write(format)
    return data if format == "png" else data.decode("utf-8")


def _to_dot(self):
    """The graph in Graphviz's DOT language."""
    return _dumps(self, "dot")


def _repr_svg_(self):
    return _dumps(self, "svg")


class Svg(str):
    """SVG text that notebooks draw."""

    def _repr_svg_(self):
        return str(self)


def _show(self, evidence=None, focus=None, radius=2, rankdir="TB",
          max_memory=None):
    """The network's picture as SVG (a str that notebooks draw): each box
    with its states and a bar per state, the probabilities given
    ``evidence`` (as for :meth:`query`; observed boxes are marked). With
    ``focus``, only the variables within ``radius`` arcs of it."""
    if rankdir not in ("TB", "LR"):
        raise ValueError("rankdir: 'TB' or 'LR'")
    result = _query(self, list(self.variables), evidence, max_memory)
    beliefs = {name: [states[s] for s in self.states(name)]
               for name, states in result.posteriors.items()}
    observed = {name: state for name, state in result.evidence.items()
                if isinstance(state, str)}
    return Svg(self._picture(beliefs, observed, focus or "", int(radius),
                             rankdir == "LR", True, self.name or ""))


Counts = _bnpmml.Counts
Counts.tables = property(
    lambda self: self._tables(),
    doc="Each variable's count table, in the network's variable order, as "
        "a (rows, states) array: rows the parents' configurations (first "
        "parent slowest), cells the weighted number of records.")


def _missing_of(self, missing):
    if missing is None:
        return "listwise" if self._listwise() else "available"
    if missing not in ("listwise", "available", "em"):
        raise ValueError("missing: 'listwise', 'available' or 'em'")
    return missing


def _weight_names(self, weight):
    name = weight if weight is not None else self._weight_field()
    return (name,) if name else ()


def _weights_of(self, frame, weight):
    """The weight column's values as floats, or None: ``weight`` names a
    column of the frame; without it the network's weight field, when the
    frame has that column."""
    import numpy as np

    name = weight if weight is not None else self._weight_field()
    if not name:
        return None
    if name not in frame.columns:
        if weight is None:
            return None
        raise KeyError("no column '%s' for the weights" % name)
    import pandas as pd
    values = pd.to_numeric(frame[name], errors="coerce").to_numpy(
        dtype=np.float64, na_value=np.nan)
    bad = ~(np.isfinite(values) & (values >= 0))
    if bad.any():
        row = int(np.argmax(bad))
        raise ValueError("weight of record %d (column %s): %r is missing, "
                         "negative or not a number"
                         % (row, name, frame[name].iloc[row]))
    return values


def _counted(self, data, missing, weight, unknown, threads):
    frame, columns = _frame_columns(self, data, also=_weight_names(self,
                                                                   weight))
    weights = _weights_of(self, frame, weight)
    counts, unknowns = self._counts(columns, len(frame.index), weights,
                                    missing, _threads(threads))
    _check_unknown(self, unknowns, unknown)
    return counts


def _counts(self, data, missing=None, weight=None, unknown="raise",
            threads=None):
    """The count table of each variable's family from ``data`` (a pandas
    DataFrame or a dict of columns), read as :meth:`score` reads columns:
    a :class:`Counts`, which adds to the counts of other data with ``+``
    (a cluster's partitions counted apart and summed) and which
    :meth:`fit` and :meth:`update` take in place of data.

    ``missing``: "listwise" (a record with any missing value counts for
    nothing) or "available" (each family where it is complete); by default
    the network's own setting. ``weight`` names the column weighing each
    record (default: the network's weight field, when the frame has it). A
    value that is no state raises UnknownValueError unless
    ``unknown="missing"``. Counted without the interpreter lock."""
    missing = _missing_of(self, missing)
    if missing == "em":
        raise ValueError("counts: missing 'listwise' or 'available'")
    return _counted(self, data, missing, weight, unknown, threads)


def _trained(self, data, update, prior, missing, weight, unknown, threads,
             tolerance, max_iterations):
    if isinstance(data, Counts):
        return self._update(data) if update else self._fit(data, prior)
    missing = _missing_of(self, missing)
    if missing == "em":
        frame, columns = _frame_columns(self, data,
                                        also=_weight_names(self, weight))
        weights = _weights_of(self, frame, weight)
        net, _, _, _, unknowns = self._em(
            columns, len(frame.index), weights, prior, update,
            float(tolerance), int(max_iterations), _threads(threads))
        _check_unknown(self, unknowns, unknown)
        return net
    counts = _counted(self, data, missing, weight, unknown, threads)
    return self._update(counts) if update else self._fit(counts, prior)


def _fit(self, data, prior="none", missing=None, weight=None,
         unknown="raise", threads=None, tolerance=1e-8, max_iterations=100):
    """A new Network with this one's structure and tables estimated from
    ``data`` (a DataFrame, a dict of columns, or :class:`Counts`), as the
    ``fit`` command does: each row the counts plus the prior, divided by
    their sum, its totalN the row's counted total. ``prior``: "none",
    "laplace", "dirichlet:A" or "bdeu:ESS". ``missing`` as for
    :meth:`counts`, or "em" (expectation-maximisation from this network's
    tables, until the log-likelihood gains less than ``tolerance`` of
    itself or after ``max_iterations``)."""
    return _trained(self, data, False, prior, missing, weight, unknown,
                    threads, tolerance, max_iterations)


def _update(self, data, missing=None, weight=None, unknown="raise",
            threads=None):
    """A new Network trained on with ``data`` (as for :meth:`fit`): each
    row's counts (its probabilities times its totalN) plus the new counts,
    divided by their sum, totalN their sum. With ``missing="em"`` the
    expectations are taken from this network."""
    return _trained(self, data, True, "none", missing, weight, unknown,
                    threads, 1e-8, 1)


def _counts_csv(self, block, header=None, missing=None, weight=None,
                unknown="raise", threads=None, delimiter=None):
    """:meth:`counts` of CSV bytes, read by the same reader as the
    ``score`` and ``fit`` commands, without a DataFrame: ``block`` holds
    whole records, and ``header`` the header row when the block is a part
    of a larger file (as ``dask.bytes.read_bytes`` cuts it), else None
    when the block begins with it. ``weight`` names a column (default: the
    network's weight field, when the header has it). ``delimiter`` is the
    separator (one character other than a quote or a line break; default:
    a comma, or what the header shows, as the commands have it). A
    malformed record, a value that is no state (unless
    ``unknown="missing"``) or a bad weight raises ValueError naming the
    line."""
    missing = _missing_of(self, missing)
    if missing == "em":
        raise ValueError("counts_csv: missing 'listwise' or 'available'")
    if unknown not in ("raise", "missing"):
        raise ValueError("unknown: 'raise' or 'missing'")
    return self._counts_csv(bytes(block), None if header is None
                            else bytes(header), missing, weight or "",
                            unknown == "missing", _threads(threads),
                            delimiter or "")


def _score_csv(self, block, header=None, targets=None, threads=None,
               delimiter=None, max_memory=None, csv=False, header_row=True):
    """:meth:`score` of CSV bytes (see :meth:`counts_csv` for ``block`` and
    ``header``), read by the ``score`` command's reader: a DataFrame with
    one row per record in order, the same columns as :meth:`score`. With
    ``csv=True`` the scores come as the bytes ``bnpmml score`` writes for
    these records (its header row first unless ``header_row=False``), with
    no DataFrame made."""
    targets = _targets_of(self, targets)
    scored = self._score_csv(
        bytes(block), None if header is None else bytes(header), targets,
        _threads(threads), delimiter or "", _memory(max_memory), bool(csv),
        bool(header_row))
    if csv:
        return scored[0]
    predicted, posteriors, missing, impossible, names = scored
    return _scores_frame(self, targets, set(names), predicted, posteriors,
                         missing, impossible)


def _reduce(self):
    return (loads, (_dumps(self, "json"), "json"))


def _repr(self):
    return "<bnpmml.Network %s: %d variables, %d edges>" % (
        repr(self.name) if self.name else "(unnamed)", len(self.variables),
        len(self.edges))


Network.query = _query
Network.mpe = _mpe
Network.joint = _joint
Network.map = _map
Network.mutual_information = _mutual_information
Network.informative = _informative
Network.score = _score
Network.evaluate = _evaluate
Network.counts = _counts
Network.fit = _fit
Network.update = _update
Network.counts_csv = _counts_csv
Network.score_csv = _score_csv
Network.save = _save
Network.dumps = _dumps
Network.to_dot = _to_dot
Network.show = _show
Network._repr_svg_ = _repr_svg_
Network.__reduce__ = _reduce
Network.__repr__ = _repr
