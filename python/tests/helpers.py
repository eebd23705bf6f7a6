"""Independent paths for the tests: brute-force enumeration, forward
sampling and random small networks, all from the tables alone."""
import itertools
import json
import math
import random

import numpy as np


def expected_tables(path):
    """The variables of a network's expected tables document."""
    with open(path) as f:
        return json.load(f)["variables"]


def normalised_tables(net):
    """Each variable's table with every row divided by its sum."""
    tables = {}
    for v in net.variables:
        t = np.array(net.cpt(v), dtype=float)
        tables[v] = t / t.sum(axis=-1, keepdims=True)
    return tables


def enumerate_query(net, evidence, targets):
    """P(evidence) and the posteriors of `targets` by summing the whole
    joint distribution; evidence maps a variable to a state text, or to a
    dict of weights by state (a likelihood)."""
    names = net.variables
    states = {v: net.states(v) for v in names}
    parents = {v: net.parents(v) for v in names}
    tables = normalised_tables(net)
    pe = 0.0
    sums = {t: np.zeros(len(states[t])) for t in targets}
    # A dict is a likelihood: every state, each times its weight.
    ranges = [[states[v].index(evidence[v])]
              if v in evidence and not isinstance(evidence[v], dict)
              else range(len(states[v])) for v in names]
    weights = {v: [w.get(s, 0.0) for s in states[v]]
               for v, w in evidence.items() if isinstance(w, dict)}
    for assignment in itertools.product(*ranges):
        at = dict(zip(names, assignment))
        p = 1.0
        for v, w in weights.items():
            p *= w[at[v]]
        for v in names:
            p *= tables[v][tuple(at[q] for q in parents[v]) + (at[v],)]
        pe += p
        for t in targets:
            sums[t][at[t]] += p
    posteriors = {t: dict(zip(states[t], sums[t] / pe)) if pe > 0 else {}
                  for t in targets}
    return pe, posteriors


def topological(net):
    order, done = [], set()
    names = net.variables
    while len(order) < len(names):
        for v in names:
            if v not in done and all(p in done for p in net.parents(v)):
                order.append(v)
                done.add(v)
    return order


def forward_sample(net, records, seed, observed=0.7, hidden=()):
    """Records of state texts (None where unobserved) drawn from the
    network, each variable observed with probability `observed`."""
    rng = np.random.default_rng(seed)
    tables = normalised_tables(net)
    order = topological(net)
    columns = {v: [] for v in net.variables}
    for _ in range(records):
        at = {}
        for v in order:
            row = tables[v][tuple(at[p] for p in net.parents(v))]
            at[v] = int(rng.choice(len(row), p=row))
        for v in net.variables:
            seen = v not in hidden and rng.random() < observed
            columns[v].append(net.states(v)[at[v]] if seen else None)
    return columns


def random_bif(seed, variables=6, max_parents=2):
    """A small random network as BIF text."""
    rng = random.Random(seed)
    names = ["v%d" % i for i in range(variables)]
    counts = [rng.choice([2, 3]) for _ in names]
    lines = ["network random%d {" % seed, "}"]
    for n, k in zip(names, counts):
        states = ", ".join("s%d" % s for s in range(k))
        lines.append("variable %s {\n  type discrete [ %d ] { %s };\n}" %
                     (n, k, states))
    for i, n in enumerate(names):
        ps = rng.sample(range(i), min(i, rng.randint(0, max_parents)))
        rows = []
        for key in itertools.product(*[range(counts[p]) for p in ps]):
            w = [rng.random() + 0.05 for _ in range(counts[i])]
            if rng.random() < 0.15:
                w[rng.randrange(counts[i])] = 0.0  # zeros make evidence
                # impossible now and then
            total = sum(w)
            probs = ", ".join(repr(x / total) for x in w)
            if ps:
                rows.append("  (%s) %s;" % (
                    ", ".join("s%d" % s for s in key), probs))
            else:
                rows.append("  table %s;" % probs)
        given = (" | " + ", ".join(names[p] for p in ps)) if ps else ""
        lines.append("probability ( %s%s ) {\n%s\n}" %
                     (n, given, "\n".join(rows)))
    return "\n".join(lines) + "\n"


def close(a, b, tol=1e-9):
    return math.isclose(a, b, rel_tol=0, abs_tol=tol)


def enumerate_terms(net, evidence):
    """Each assignment of every variable (a dict) with its term
    P(assignment, evidence), weights of likelihoods included."""
    names = net.variables
    states = {v: net.states(v) for v in names}
    parents = {v: net.parents(v) for v in names}
    tables = normalised_tables(net)
    for assignment in itertools.product(*[range(len(states[v]))
                                          for v in names]):
        at = dict(zip(names, assignment))
        p = 1.0
        for v in names:
            p *= tables[v][tuple(at[q] for q in parents[v]) + (at[v],)]
            e = evidence.get(v)
            if isinstance(e, dict):
                p *= e.get(states[v][at[v]], 0.0)
            elif e is not None and states[v][at[v]] != e:
                p = 0.0
        yield at, p
