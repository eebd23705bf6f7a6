"""The exceptions of the bnpmml module."""


class Error(Exception):
    """Base of every error the module raises for a network or its use."""


class ParseError(Error):
    """A file or text that gives no network: unreadable, not well-formed,
    or not a network. ``source``, ``line`` and ``column`` name the place
    (line and column 0 when there is none)."""

    def __init__(self, text, source="", line=0, column=0, message="",
                 not_a_network=False):
        super().__init__(text)
        self.source = source
        self.line = line
        self.column = column
        self.message = message or text
        self.not_a_network = not_a_network


class WriteError(Error):
    """A network that a format cannot carry (a text XML cannot hold), or no
    picture support; nothing is written."""


class UnsoundNetworkError(Error):
    """A network that cannot be used for inference; ``problems`` lists why,
    one line each."""

    def __init__(self, text, problems=()):
        super().__init__(text)
        self.problems = list(problems)


class NetworkTooLargeError(Error):
    """The network's junction tree would exceed the memory bound."""


class ImpossibleEvidenceError(Error):
    """The evidence has probability zero."""


class UnknownValueError(Error):
    """Values that are no state of their variable. ``columns`` maps each
    column to (count, examples); ``states`` each column's variable's
    states."""

    def __init__(self, columns, states=None):
        self.columns = dict(columns)
        self.states = dict(states or {})
        parts = []
        for name, (count, examples) in self.columns.items():
            part = "%s: %d %s no state of %s (e.g. %s)" % (
                name, count, "value is" if count == 1 else "values are", name,
                ", ".join("'%s'" % e for e in examples))
            if name in self.states:
                part += "; its states are " + ", ".join(self.states[name])
                part += _near_state(examples, self.states[name])
            parts.append(part)
        super().__init__("; ".join(parts) + "; give unknown=\"missing\" "
                         "to score them as missing")


def _near_state(examples, states):
    """"; 'high' differs from HIGH only by case" for the first example that
    is a state but for case or the blanks around it."""
    for e in examples:
        for state in states:
            if e == state or e.strip().lower() != state.strip().lower():
                continue
            blanks = e.strip() != e or state.strip() != state
            cased = e.strip() != state.strip()
            how = ("case and blanks" if cased and blanks
                   else "case" if cased else "blanks")
            return "; '%s' differs from %s only by %s" % (e, state, how)
    return ""
