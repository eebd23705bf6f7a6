// Marks the one class that the shared library exports.
#ifndef BNPMML_PARSER_EXPORT_H_
#define BNPMML_PARSER_EXPORT_H_

#if defined(_WIN32)
#define BNPMML_EXPORT
#else
#define BNPMML_EXPORT __attribute__((visibility("default")))
#endif

#endif  // BNPMML_PARSER_EXPORT_H_
