// Marks what the learning library exports.
#ifndef BNPMML_LEARN_EXPORT_H_
#define BNPMML_LEARN_EXPORT_H_

#if defined(_WIN32)
#define BNPMML_LEARN_EXPORT
#else
#define BNPMML_LEARN_EXPORT __attribute__((visibility("default")))
#endif

#endif  // BNPMML_LEARN_EXPORT_H_
