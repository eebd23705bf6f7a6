/*
 * Turns a parameter set and a seed into the text of one PMML document. GenerateDocument clamps the
 * parameters, builds a list of variables, and then has each section append itself to one string in
 * document order. That list keeps the sections consistent: dictionary, links and tables take their
 * names, categories and parents from it. A single Random is drawn from first for the parents and
 * then for the table numbers, so one draw more or less changes everything drawn after it.
 * CountRows and ForRows work out sizes by arithmetic alone, without building a document.
 */
#include "doc_generator.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bnpmml_bench {
namespace {

// kText doubles as the mark of a free slot while Kinds places the other two.
enum class Kind { kText, kNumeric, kContinuous };

// splitmix64: tiny, fast and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // The state moves by a fixed odd step and wraps modulo 2^64; the lines below mix only a copy,
    // so a draw depends on nothing but the seed and its position in the sequence.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In (0, 1].
  double Unit() { return (static_cast<double>(Next() >> 11) + 1) * 0x1p-53; }
  // The result lies in [0, n); n must be positive, as it is the divisor.
  int Below(int n) {
    return static_cast<int>(Next() % static_cast<uint64_t>(n));
  }

 private:
  uint64_t state_;
};

// The order matters: continuous is cut against the corrected number of variables, and numeric gets
// what is left. With 6 variables, 4 continuous and 4 numeric, numeric becomes 2.
GenParams Clamped(GenParams p) {
  p.variables = std::max(p.variables, 1);
  p.categories = std::max(p.categories, 2);
  p.parents = std::max(p.parents, 0);
  p.continuous = std::clamp(p.continuous, 0, p.variables);
  p.numeric = std::clamp(p.numeric, 0, p.variables - p.continuous);
  return p;
}

// An exponent of 0 gives 1, the single row of a variable without parents.
size_t Power(size_t base, int exponent) {
  size_t result = 1;
  for (int i = 0; i < exponent; ++i) result *= base;
  return result;
}

// Continuous and numeric fields spread evenly over the variable order.
std::vector<Kind> Kinds(const GenParams& p) {
  std::vector<Kind> kinds(p.variables, Kind::kText);
  auto place = [&kinds](int count, int offsetDivisor, Kind kind) {
    const int n = static_cast<int>(kinds.size());
    for (int j = 0; j < count; ++j) {
      // The offset sets the two kinds apart. With n = 64 and count = 4, continuous fields (divisor
      // 2) land on 8, 24, 40, 56 and numeric ones (divisor 4) on 4, 20, 36, 52. A count of 0 never
      // reaches the division.
      int at = static_cast<int>((static_cast<long long>(j) * n) / count) +
               n / count / offsetDivisor;
      // A taken slot passes the field on to the next free one, round the end if need be. The
      // search ends because Clamped keeps both counts together within the number of variables.
      at %= n;
      while (kinds[at] != Kind::kText) at = (at + 1) % n;
      kinds[at] = kind;
    }
  };
  place(p.continuous, 2, Kind::kContinuous);
  place(p.numeric, 4, Kind::kNumeric);
  return kinds;
}

// Parents are positions in the same vector, each smaller than the variable's own. The two names
// differ only for a continuous field, where the table name is that of its binned form.
struct Variable {
  Kind kind = Kind::kText;
  std::string fieldName;  // DataField name
  std::string tableName;  // name in links and tables
  std::vector<std::string> categories;
  std::vector<int> parents;
  // Position in `names` of category c's label: the labels are rotated so
  // that the reader must reorder the numbers.
  int rotation = 0;
};

std::vector<Variable> MakeVariables(const GenParams& p, Random& random) {
  std::vector<Kind> kinds = Kinds(p);
  std::vector<Variable> vars(p.variables);
  int continuousSeen = 0;
  for (int i = 0; i < p.variables; ++i) {
    Variable& v = vars[i];
    v.kind = kinds[i];
    const std::string index = std::to_string(i);
    switch (v.kind) {
      case Kind::kText:
        v.fieldName = v.tableName = "V" + index;
        for (int c = 0; c < p.categories; ++c)
          v.categories.push_back("c" + std::to_string(c));
        // With 4 categories, variable 5 gets rotation 1, so its table lists c1; c2; c3; c0. Binned
        // fields keep rotation 0.
        v.rotation = i % p.categories;
        break;
      case Kind::kNumeric:
        v.fieldName = v.tableName = "N" + index;
        for (int c = 0; c < p.categories; ++c)
          v.categories.push_back(std::to_string(c + 1));
        v.rotation = i % p.categories;
        break;
      case Kind::kContinuous:
        v.fieldName = "X" + index;
        v.tableName = v.fieldName + "_bin";
        // Named bins for one half, bins given by index ("0", "1", ...) for
        // the other: the two ways a parent entry finds its bin.
        for (int c = 0; c < p.categories; ++c)
          v.categories.push_back((continuousSeen % 2 == 0 ? "b" : "") +
                                 std::to_string(c));
        ++continuousSeen;
        break;
    }
    // Parents among a window of the variables just before this one.
    const int want = std::min(i, p.parents);
    // want never exceeds window, so enough distinct candidates exist for the loop to end. With 3
    // parents, variable 10 draws from 4 to 9, while variable 2 has to take both 0 and 1. A
    // repeated candidate is dropped and costs one more draw.
    const int window = std::min(i, std::max(2 * p.parents, 1));
    while (static_cast<int>(v.parents.size()) < want) {
      int candidate = i - 1 - random.Below(window);
      if (std::find(v.parents.begin(), v.parents.end(), candidate) ==
          v.parents.end())
        v.parents.push_back(candidate);
    }
  }
  return vars;
}

// Appends to a string it does not own, which must outlive it.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  Writer& operator<<(const std::string& s) {
    out_ += s;
    return *this;
  }
  Writer& operator<<(const char* s) {
    out_ += s;
    return *this;
  }
  Writer& operator<<(long long n) {
    // Room for the longest value, 20 characters with its sign, and the terminator.
    char buffer[24];
    int length = std::snprintf(buffer, sizeof buffer, "%lld", n);
    out_.append(buffer, static_cast<size_t>(length));
    return *this;
  }
  Writer& operator<<(int n) { return *this << static_cast<long long>(n); }
  // Six significant digits, as a trainer typically writes probabilities;
  // small ones come out with an exponent.
  void Probability(double value) {
    char buffer[32];
    int length = std::snprintf(buffer, sizeof buffer, "%.6g", value);
    out_.append(buffer, static_cast<size_t>(length));
  }

 private:
  std::string& out_;
};

void WriteDictionary(Writer& w, const std::vector<Variable>& vars) {
  w << "  <DataDictionary numberOfFields=\"" << static_cast<int>(vars.size())
    << "\">\n";
  for (const Variable& v : vars) {
    switch (v.kind) {
      case Kind::kText:
      case Kind::kNumeric:
        w << "    <DataField name=\"" << v.fieldName
          << "\" optype=\"categorical\" dataType=\""
          << (v.kind == Kind::kText ? "string" : "double")
          << "\" displayName=\"" << v.fieldName << "\">\n";
        // Categories are listed unrotated here; a table's names may start elsewhere in the same
        // cycle.
        for (const std::string& c : v.categories)
          w << "      <Value value=\"" << c
            << "\" property=\"valid\" displayValue=\"" << c << "\"/>\n";
        // This code cannot clash with a category: numeric ones start at 1 and text ones with a
        // letter.
        w << "      <Value value=\"-1\" property=\"missing\"/>\n";
        break;
      case Kind::kContinuous:
        w << "    <DataField name=\"" << v.fieldName
          << "\" optype=\"continuous\" dataType=\"double\" displayName=\""
          << v.fieldName << "\">\n"
          << "      <Extension name=\"invalidRangeLower\" value=\"-1E3\"/>\n";
        break;
    }
    w << "    </DataField>\n";
  }
  w << "  </DataDictionary>\n";
}

void WriteTransformations(Writer& w, const std::vector<Variable>& vars) {
  w << "  <TransformationDictionary>\n";
  for (const Variable& v : vars) {
    if (v.kind != Kind::kContinuous) continue;
    w << "    <DerivedField name=\"" << v.tableName
      << "\" optype=\"categorical\" dataType=\"string\">\n"
      << "      <Discretize field=\"" << v.fieldName << "\">\n";
    const int bins = static_cast<int>(v.categories.size());
    for (int b = 0; b < bins; ++b) {
      // Bin 0 runs from 0.5 to 10.5 and bin 1 from 10.5 to 20.5. The intervals are closed below
      // and open above, so a shared margin belongs to the upper bin alone.
      w << "        <DiscretizeBin binValue=\"" << v.categories[b] << "\">\n"
        << "          <Interval closure=\"closedOpen\" leftMargin=\"" << b * 10
        << ".5\" rightMargin=\"" << (b + 1) * 10 << ".5\"/>\n"
        << "        </DiscretizeBin>\n";
    }
    w << "      </Discretize>\n"
      << "    </DerivedField>\n";
  }
  w << "  </TransformationDictionary>\n";
}

// Leaves four elements open, from MiningBuildTask down to ParameterLearning: links and tables go
// inside the innermost, and GenerateDocument closes them.
void WriteSettingsHead(Writer& w, const std::vector<Variable>& vars,
                       const GenParams& p) {
  w << "  <MiningBuildTask>\n"
    << "    <Extension>\n"
    << "      <BayesNetSettings enableUpdating=\"no\">\n"
    << "        <BayesNetFields missingMethod=\"listwise\">\n";
  bool first = true;
  for (const Variable& v : vars) {
    w << "          <BayesNetField name=\"" << v.tableName << "\" role=\""
      << (first ? "target" : "predictor") << "\"/>\n";
    first = false;
  }
  w << "        </BayesNetFields>\n"
    << "        <FeatureSelection independenceTest=\"pearson\" "
       "tolerance=\"0.05\" maxSelect=\""
    << static_cast<int>(vars.size()) << "\"/>\n"
    << "        <StructureLearning networkType=\"treeAugmentedNaiveBayes\" "
       "maxCondSetSize=\""
    << p.parents
    << "\" independenceTest=\"likelihoodRatio\" tolerance=\"0.01\"/>\n"
    << "        <ParameterLearning method=\"maxLikelihood\">\n";
}

void WriteLinks(Writer& w, const std::vector<Variable>& vars) {
  w << "          <LinkSource>\n";
  for (const Variable& v : vars)
    for (int parent : v.parents)
      w << "            <Link>" << vars[parent].tableName << "; " << v.tableName
        << "; yes</Link>\n";
  w << "          </LinkSource>\n";
}

// Returns the number of rows written, which equals CountRows for the same parameters.
size_t WriteTables(Writer& w, const std::vector<Variable>& vars,
                   Random& random) {
  size_t rows = 0;
  std::vector<double> numbers;
  std::vector<int> combination;
  w << "          <ConditionalTables>\n";
  for (const Variable& v : vars) {
    const int k = static_cast<int>(v.categories.size());
    w << "            <ConditionalTable fieldName=\"" << v.tableName
      << "\" parentsNumber=\"" << static_cast<int>(v.parents.size()) << "\">\n"
      << "              <names>";
    for (int parent : v.parents) w << vars[parent].tableName << "; ";
    // The numbers of a row follow this rotated order: number i belongs to category (i + rotation)
    // % k.
    for (int i = 0; i < k; ++i)
      w << v.categories[(i + v.rotation) % k] << (i + 1 < k ? "; " : "");
    w << "</names>\n";

    // Every combination of parent categories, the first parent fastest.
    combination.assign(v.parents.size(), 0);
    // The exit test comes after the row, so a variable without parents still gets its one row.
    for (;;) {
      w << "              <row totalN=\"" << 1 + random.Below(1000) << "\">";
      for (size_t d = 0; d < v.parents.size(); ++d)
        w << vars[v.parents[d]].categories[combination[d]] << "; ";
      numbers.resize(k);
      double sum = 0;
      // Unit never returns 0, so the sum is positive and the division below is defined. A product
      // of two draws leans towards small values.
      for (double& n : numbers) sum += (n = random.Unit() * random.Unit());
      for (int i = 0; i < k; ++i) {
        w.Probability(numbers[i] / sum);
        if (i + 1 < k) w << "; ";
      }
      w << "</row>\n";
      ++rows;
      // Counts like an odometer: a digit that reaches k returns to 0 and carries to the next
      // parent. With two parents and k = 3 the rows run 0 0, 1 0, 2 0, 0 1 and on to 2 2, nine in
      // all; a carry out of the last digit ends the table. k serves for the parents too, because
      // all variables have equally many categories.
      size_t d = 0;
      while (d < combination.size() && ++combination[d] == k)
        combination[d++] = 0;
      if (d == combination.size()) break;
    }
    w << "            </ConditionalTable>\n";
  }
  w << "          </ConditionalTables>\n";
  return rows;
}

}  // namespace

// Variable i has min(i, parents) parents, as in MakeVariables. For 5 variables, 4 categories and 3
// parents that gives 1 + 4 + 16 + 64 + 64 = 149.
size_t CountRows(const GenParams& params) {
  GenParams p = Clamped(params);
  size_t rows = 0;
  for (int i = 0; i < p.variables; ++i)
    rows += Power(p.categories, std::min(i, p.parents));
  return rows;
}

GenParams ForRows(size_t rows, GenParams base) {
  GenParams p = Clamped(base);
  const size_t full = Power(p.categories, p.parents);
  size_t head = 0;
  for (int i = 0; i < p.parents; ++i) head += Power(p.categories, i);
  // The variables counted in head have smaller tables; each later one adds full rows, and full / 2
  // rounds to the nearest count. With the defaults and 1000 rows, head is 21, full 64 and tail
  // 1011 / 64 = 15, which makes 18 variables and 981 rows.
  long long tail =
      rows > head ? static_cast<long long>((rows - head + full / 2) / full) : 0;
  p.variables = std::max(p.parents + 1, p.parents + static_cast<int>(tail));
  // The first clamp cut these against the old number of variables, so the requested counts are put
  // back and clamped against the new one.
  p.continuous = base.continuous;
  p.numeric = base.numeric;
  return Clamped(p);
}

GeneratedDocument GenerateDocument(const GenParams& params) {
  GenParams p = Clamped(params);
  Random random(p.seed);
  std::vector<Variable> vars = MakeVariables(p, random);

  GeneratedDocument doc;
  // Close to the final size, so that the text is not copied while it grows.
  doc.text.reserve(CountRows(p) * (40 + 12 * (p.parents + p.categories)) +
                   static_cast<size_t>(p.variables) * 600 + 4096);
  Writer w(doc.text);
  w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<PMML version=\"4.0\" xmlns=\"http://www.dmg.org/PMML-4_0\">\n"
    << "  <Header copyright=\"generated\" description=\"generated network: "
    << p.variables << " variables, " << p.categories << " categories, up to "
    << p.parents << " parents, seed " << std::to_string(p.seed) << "\"/>\n";
  WriteDictionary(w, vars);
  WriteTransformations(w, vars);
  WriteSettingsHead(w, vars, p);
  WriteLinks(w, vars);
  doc.rows = WriteTables(w, vars, random);
  // Closes what WriteSettingsHead opened, innermost first, and then the root.
  w << "        </ParameterLearning>\n"
    << "      </BayesNetSettings>\n"
    << "    </Extension>\n"
    << "  </MiningBuildTask>\n"
    << "</PMML>\n";
  return doc;
}

}  // namespace bnpmml_bench
