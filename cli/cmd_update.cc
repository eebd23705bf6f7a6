// bnpmml update NET DATA -o OUT: NET trained on with the records of DATA,
// each row's counts (its probabilities times its totalN) plus the new ones.
#include <memory>

#include "command.h"
#include "training.h"

namespace bnpmml_cli {

Command AddUpdate(CLI::App& app) {
  auto o = std::make_shared<TrainingOptions>();
  o->update = true;
  CLI::App* update = app.add_subcommand(
      "update", "Train a network on with more records: its counts plus theirs");
  AddTrainingOptions(*update, *o);
  return {update, [o]() { return RunTraining(*o); }};
}

}  // namespace bnpmml_cli
