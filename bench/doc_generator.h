// Deterministic PMML documents of any size for the benchmarks.
//
// A document describes a network of `variables` variables. Variable i takes
// up to `parents` distinct parents among the variables just before it, so the
// arcs form a DAG and every table is complete: one row for each combination
// of parent categories. Most variables are categorical text fields; a few are
// categorical numeric fields, and a few are continuous fields discretised in
// the TransformationDictionary, named in the network sections by their
// DerivedField's name. The same parameters always give the same bytes.
#ifndef BNPMML_BENCH_DOC_GENERATOR_H_
#define BNPMML_BENCH_DOC_GENERATOR_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace bnpmml_bench {

struct GenParams {
  int variables = 64;
  // Categories (bins, for continuous fields) of every variable, at least 2.
  int categories = 4;
  // Largest number of parents of one variable.
  int parents = 3;
  // How many of the variables are continuous and discretised...
  int continuous = 4;
  // ... and how many are categorical with numeric categories.
  int numeric = 4;
  uint64_t seed = 1;
};

// Table rows (row elements) of the document that `params` describe.
size_t CountRows(const GenParams& params);

// `base` with the number of variables chosen so that the document holds
// about `rows` table rows (never fewer than `base.parents + 1` variables).
GenParams ForRows(size_t rows, GenParams base = GenParams());

struct GeneratedDocument {
  std::string text;
  size_t rows = 0;
};

// The document that `params` describe. Out-of-range parameters are clamped:
// at least one variable, two categories and no parents; continuous and
// numeric fields never outnumber the variables.
GeneratedDocument GenerateDocument(const GenParams& params);

}  // namespace bnpmml_bench

#endif  // BNPMML_BENCH_DOC_GENERATOR_H_
