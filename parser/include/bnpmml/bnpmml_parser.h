// Restores a trained Bayesian network from its PMML document.
//
// Calling order: construct a BNPMMLParser, call InitialXerces() once, call
// RestoreBNAlgorithmFromXML() for each document, destroy the parser.
//
// Ownership: the returned IBNAlgorithm belongs to the caller (delete it, or
// hold it in a std::unique_ptr). It owns copies of everything it holds and
// outlives the parser.
//
// Threads: parsers may be created, initialised, used and destroyed on any
// threads at once (the library counts its starts and ends of the XML engine
// under a lock of its own); one parser serves one restore at a time. A host
// that starts or ends the engine itself (XMLPlatformUtils) must not do so
// while parsers are initialised or destroyed on other threads.
//
// Errors: problems in a document are written to std::cerr (and "The variable
// list is invalid." to std::cout) and the document is read as far as it can
// be used; a host that wants to hear, with places, what was passed over, and
// the library's messages in place of that text, holds a bnpmml::RestoreNotes
// (bnpmml_notes.h) while it restores. A stream that is empty, unopened or not
// well-formed XML, one that the limits on entity expansion and parser memory
// refuse, and one whose tree the engine cannot build make
// RestoreBNAlgorithmFromXML throw the engine's xercesc::SAXParseException
// (<xercesc/sax/SAXParseException.hpp>); read its line, column and message
// before the last parser is destroyed, since turning the engine's text into a
// string needs the engine initialised. Out of memory surfaces as the engine's
// OutOfMemoryException or std::bad_alloc.
#ifndef BNPMML_PARSER_BNPMML_PARSER_H_
#define BNPMML_PARSER_BNPMML_PARSER_H_

#include <fstream>
#include <map>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

#include "bnpmml/export.h"
#include "i_bn_algorithm.h"
#include "tarn_var_list.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace TarnBayesNet {
class BNSettings;
class BNDAGContainer;
class BNParamContainer;
}  // namespace TarnBayesNet

class BNPMML_EXPORT BNPMMLParser {
 public:
  // Touches nothing of the XML engine.
  BNPMMLParser();
  // A copy starts without a DOM parser, with empty section slots and no
  // variable list, and must call InitialXerces() itself; only the derived
  // field map is copied.
  BNPMMLParser(const BNPMMLParser& other);
  BNPMMLParser& operator=(const BNPMMLParser& other);
  // Deletes the DOM parser with all its documents and ends the engine
  // initialisation that this object's InitialXerces() made, if any.
  ~BNPMMLParser();

  // Initialises the XML engine and makes the DOM parser. False, with a
  // message on std::cerr, when the engine refuses. A second call on an
  // initialised object does nothing and returns true.
  bool InitialXerces();

  // The network that the document in `stream` describes, from the stream's
  // current position to its end; null when the document cannot be loaded
  // (no DOM parser, or a root other than PMML). Throws the engine's
  // SAXParseException for a stream that is not well-formed XML. The caller
  // owns the result.
  TarnBayesNet::IBNAlgorithm* RestoreBNAlgorithmFromXML(std::ifstream& stream);

 private:
  bool InitialParse(std::ifstream& stream);
  bool ParseVarList(TARNMTD_NAMESPACE::TarnVarList& list);
  bool ParseSetting(TarnBayesNet::BNSettings& settings);
  bool ParseLinkSource(TarnBayesNet::BNDAGContainer& dag);
  bool ParseCPT(TarnBayesNet::BNParamContainer& params);
  double Str2Double(const std::string& text) const;

  void ClearSections();
  void ReleaseDocument();

  // The list that the restore under way fills; null outside a restore.
  TARNMTD_NAMESPACE::TarnVarList* varList;
  // Name of a discretising DerivedField -> name of the DataField it bins.
  std::map<std::string, std::string> derivedFieldMap;
  // Section slots: point into the document that domParser owns.
  XERCES_CPP_NAMESPACE::DOMElement* dataDictionary;
  XERCES_CPP_NAMESPACE::DOMElement* transformationDictionary;
  XERCES_CPP_NAMESPACE::DOMElement* bayesNetSettings;
  XERCES_CPP_NAMESPACE::DOMElement* bayesNetFields;
  XERCES_CPP_NAMESPACE::DOMElement* featureSelection;
  XERCES_CPP_NAMESPACE::DOMElement* structureLearning;
  XERCES_CPP_NAMESPACE::DOMElement* parameterLearning;
  XERCES_CPP_NAMESPACE::DOMElement* linkSource;
  XERCES_CPP_NAMESPACE::DOMElement* conditionalTables;
  // Owned; deleted by the destructor.
  XERCES_CPP_NAMESPACE::XercesDOMParser* domParser;
};

#endif  // BNPMML_PARSER_BNPMML_PARSER_H_
