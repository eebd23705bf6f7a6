// Marks what the inference library exports.
#ifndef BNPMML_INFERENCE_EXPORT_H_
#define BNPMML_INFERENCE_EXPORT_H_

#if defined(_WIN32)
#define BNPMML_INFERENCE_EXPORT
#else
#define BNPMML_INFERENCE_EXPORT __attribute__((visibility("default")))
#endif

#endif  // BNPMML_INFERENCE_EXPORT_H_
