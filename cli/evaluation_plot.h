// The pictures of `evaluate --plot`: per target, its one-vs-rest ROC curves
// and its calibration, drawn with cairo as SVG or PNG.
#ifndef BNPMML_CLI_EVALUATION_PLOT_H_
#define BNPMML_CLI_EVALUATION_PLOT_H_

#include <string>
#include <vector>

#include "bnpmml/network.h"
#include "evaluate.h"

namespace bnpmml_cli {

// The plot as the bytes of an SVG document (`png` false) or a PNG image:
// a row per target, its ROC curves on the left (a curve per state that is
// neither always nor never the truth, the diagonal for chance) and on the
// right the share of right predictions against the predicted state's mean
// probability in each non-empty bin. Throws std::runtime_error when cairo
// fails.
std::string EvaluationPlot(const bnpmml::Network& net,
                           const std::vector<TargetEvaluation>& results,
                           bool png);

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_EVALUATION_PLOT_H_
