// Common definitions of the variable list library.
#ifndef BNPMML_EXTERNAL_TARN_DEFS_H_
#define BNPMML_EXTERNAL_TARN_DEFS_H_

// The namespace of the variable list library's classes.
#define TARNMTD_NAMESPACE TarnMtd

#endif  // BNPMML_EXTERNAL_TARN_DEFS_H_
