// Cut points for turning a numeric column into bins. A number x falls in
// bin i when c(i-1) < x <= c(i): the first cut point at or above x closes
// its bin, as the network value's discretised variables read.
#ifndef BNPMML_LEARN_DISCRETISE_H_
#define BNPMML_LEARN_DISCRETISE_H_

#include <vector>

#include "bnpmml/learn_export.h"

namespace bnpmml::learn {

// `bins` bins of equal width between the smallest and the largest value;
// no cut when they are equal. Throws std::invalid_argument for bins < 1.
BNPMML_LEARN_EXPORT std::vector<double> EqualWidthCuts(
    const std::vector<double>& values, int bins);
// Up to `bins` bins holding about as many values each; a cut lies halfway
// between two distinct values, so ties stay in one bin. Throws
// std::invalid_argument for bins < 1.
BNPMML_LEARN_EXPORT std::vector<double> EqualFrequencyCuts(
    const std::vector<double>& values, int bins);
// Fayyad and Irani's entropy cuts against a class: each range is split
// where the class entropy is least and the split kept when its gain passes
// the minimum description length criterion. `classes` holds one class
// index in [0, classCount) per value.
BNPMML_LEARN_EXPORT std::vector<double> MdlCuts(
    const std::vector<double>& values, const std::vector<int>& classes,
    int classCount);
// The bin of x under `cuts`.
BNPMML_LEARN_EXPORT int BinOf(const std::vector<double>& cuts, double x);

}  // namespace bnpmml::learn

#endif  // BNPMML_LEARN_DISCRETISE_H_
