// One reader and/or writer per format; Load and Write choose among them.
#ifndef BNPMML_NETWORK_FORMATS_H_
#define BNPMML_NETWORK_FORMATS_H_

#include <iosfwd>
#include <string>

#include "bnpmml/load.h"
#include "bnpmml/network.h"
#include "bnpmml/network_export.h"

namespace bnpmml {

// Readers take the whole text and name `source` in their errors; they throw
// LoadError (with line and column where there is a place) and nothing else,
// out of memory included. PMML is read by the restore (Load).
BNPMML_NETWORK_EXPORT Network ReadBif(const std::string& text,
                                      const std::string& source);
// With `notes`, what the XMLBIF reader passes over that a writer most
// likely meant (text between elements, an unknown attribute of BIF or
// VARIABLE) is noted there.
BNPMML_NETWORK_EXPORT Network
ReadXmlBif(const std::string& text, const std::string& source,
           std::vector<LoadNote>* notes = nullptr);
BNPMML_NETWORK_EXPORT Network ReadJson(const std::string& text,
                                       const std::string& source);
// A document of the PMML standard's models: the model named `model`, or
// the first of `kind` (kPmmlBn, kPmmlNb, or kDetect for either). The notes
// say which model was read when the document holds several.
BNPMML_NETWORK_EXPORT Loaded ReadPmmlModel(const std::string& text,
                                           const std::string& source,
                                           Format kind,
                                           const std::string& model = {});

// Writers throw WriteError and nothing else (see load.h), each after the
// same check of the value's indices and table shapes.
BNPMML_NETWORK_EXPORT void WritePmml(const Network& net, std::ostream& out,
                                     Dropped* dropped);
BNPMML_NETWORK_EXPORT void WriteBif(const Network& net, std::ostream& out,
                                    Dropped* dropped);
BNPMML_NETWORK_EXPORT void WriteXmlBif(const Network& net, std::ostream& out,
                                       Dropped* dropped);
BNPMML_NETWORK_EXPORT void WriteJson(const Network& net, std::ostream& out,
                                     Dropped* dropped);
// The standard's BayesianNetworkModel. Throws WriteError, also for a
// network it cannot write at all (two variables of one name).
BNPMML_NETWORK_EXPORT void WritePmmlBn(const Network& net, std::ostream& out,
                                       Dropped* dropped);
// The standard's NaiveBayesModel, of a network whose only arcs go from one
// variable (the target) to every other. Its counts are the tables' totalN,
// or, where a table has none, `records` spread by the probabilities (0:
// none given). Throws WriteError, also for a network of another shape or
// without counts.
BNPMML_NETWORK_EXPORT void WritePmmlNb(const Network& net, std::ostream& out,
                                       Dropped* dropped, double records = 0);
BNPMML_NETWORK_EXPORT void WriteDot(const Network& net, std::ostream& out,
                                    Dropped* dropped);
// Laid out with the dot layout; `format` is kSvg or kPng.
BNPMML_NETWORK_EXPORT void WritePicture(const Network& net, Format format,
                                        std::ostream& out, Dropped* dropped);

}  // namespace bnpmml

#endif  // BNPMML_NETWORK_FORMATS_H_
