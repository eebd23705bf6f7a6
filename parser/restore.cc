// The restore sequence: load, fill the five records in order, build.
#include <memory>

#include "bn_dag_container.h"
#include "bn_factory.h"
#include "bn_param_container.h"
#include "bn_settings.h"
#include "bnpmml/bnpmml_parser.h"
#include "tarn_var_list.h"

using TarnBayesNet::BNDAGContainer;
using TarnBayesNet::BNFactory;
using TarnBayesNet::BNParamContainer;
using TarnBayesNet::BNSettings;
using TarnBayesNet::IBNAlgorithm;
using TARNMTD_NAMESPACE::TarnVarList;

namespace {

// Runs `f` when the scope ends, on every way out.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(f) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

}  // namespace

IBNAlgorithm* BNPMMLParser::RestoreBNAlgorithmFromXML(std::ifstream& stream) {
  // Declared first so that it runs last, after the records are gone: no
  // reader of a later restore can meet this restore's list, and the parser
  // holds no document between restores.
  ScopeExit done([this] {
    varList = nullptr;
    ReleaseDocument();
  });
  if (!InitialParse(stream)) return nullptr;

  // The records are locals, so they are destroyed in reverse order of
  // construction on every way out.
  TarnVarList list;
  // Readers after the list reader look names up here even when the document
  // has no DataDictionary; an empty list then finds nothing.
  varList = &list;
  ParseVarList(list);

  BNSettings settings;
  ParseSetting(settings);

  BNDAGContainer dag;
  if (ParseLinkSource(dag))
    settings.SetBuildMode(BNSettings::BM_FROM_STRUCTURE);

  BNParamContainer params(list, dag);
  ParseCPT(params);
  // The readers are done with the document: let its memory go before the
  // network is built, rather than hold both at once.
  ReleaseDocument();

  BNFactory factory;
  return factory.CreateBNAlgorithm(settings, list, params);
}
