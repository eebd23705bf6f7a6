// Marks what the network library exports.
#ifndef BNPMML_NETWORK_EXPORT_H_
#define BNPMML_NETWORK_EXPORT_H_

#if defined(_WIN32)
#define BNPMML_NETWORK_EXPORT
#else
#define BNPMML_NETWORK_EXPORT __attribute__((visibility("default")))
#endif

#endif  // BNPMML_NETWORK_EXPORT_H_
