// bnpmml_gen: writes a generated PMML document of the requested size.
//
//   bnpmml_gen --rows 1000000 -o big.pmml
//   bnpmml_gen --variables 20 --categories 3 --parents 2 > small.pmml
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "doc_generator.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes a deterministic PMML document of a Bayesian network"};
  bnpmml_bench::GenParams params;
  // 0 stands for "not given" and leaves the number of variables to --variables or its default.
  size_t rows = 0;
  std::string output;
  app.add_option("--rows", rows,
                 "About this many table rows (chooses --variables)");
  // Refused together with --rows, because ForRows would overwrite the number. The option named
  // here must already be registered, so --rows comes first.
  app.add_option("--variables", params.variables, "Number of variables")
      ->excludes("--rows");
  app.add_option("--categories", params.categories,
                 "Categories (or bins) of every variable");
  app.add_option("--parents", params.parents, "Parents of each variable");
  app.add_option("--continuous", params.continuous,
                 "Discretised continuous fields among the variables");
  app.add_option("--numeric", params.numeric,
                 "Categorical fields with numeric categories");
  app.add_option("--seed", params.seed, "Seed of the numbers");
  app.add_option("-o,--output", output, "File to write (default: stdout)");
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "Do not report the size on stderr");
  // Returns from main on a parse error or after --help, with the exit code CLI11 chooses.
  CLI11_PARSE(app, argc, argv);

  if (rows > 0) params = bnpmml_bench::ForRows(rows, params);
  bnpmml_bench::GeneratedDocument doc = bnpmml_bench::GenerateDocument(params);

  if (output.empty()) {
    std::fwrite(doc.text.data(), 1, doc.text.size(), stdout);
    if (std::fflush(stdout) != 0) return 1;
  } else {
    // Binary mode keeps each newline one byte, so the file has exactly the size reported below.
    std::ofstream out(output, std::ios::binary);
    out.write(doc.text.data(), static_cast<std::streamsize>(doc.text.size()));
    // Flushing brings out write errors while they can still change the exit code; a file that
    // failed to open ends here too.
    if (!out.flush()) {
      std::cerr << "cannot write " << output << std::endl;
      return 1;
    }
  }
  // The report goes to stderr, so a document sent to stdout stays unmixed.
  if (!quiet)
    std::cerr << params.variables << " variables, " << doc.rows
              << " table rows, " << doc.text.size() << " bytes" << std::endl;
  return 0;
}
