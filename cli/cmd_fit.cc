// bnpmml fit NET DATA -o OUT: the tables of NET's structure estimated from
// the records of DATA.
#include <memory>

#include "command.h"
#include "training.h"

namespace bnpmml_cli {

Command AddFit(CLI::App& app) {
  auto o = std::make_shared<TrainingOptions>();
  CLI::App* fit = app.add_subcommand(
      "fit", "Estimate a network's tables from the records of a CSV file");
  AddTrainingOptions(*fit, *o);
  fit->add_option("--prior", o->prior,
                  "none (maximum likelihood, the default), laplace, "
                  "dirichlet:A or bdeu:ESS")
      ->type_name("PRIOR");
  return {fit, [o]() { return RunTraining(*o); }};
}

}  // namespace bnpmml_cli
