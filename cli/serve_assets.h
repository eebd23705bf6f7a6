// The browser page of `serve` (serve.html, serve.js, serve.css), compiled
// into the tool; each array ends in a NUL not counted in its size.
#ifndef BNPMML_CLI_SERVE_ASSETS_H_
#define BNPMML_CLI_SERVE_ASSETS_H_

#include <cstddef>

namespace bnpmml_cli {

extern const char kServeHtml[];
extern const std::size_t kServeHtmlSize;
extern const char kServeJs[];
extern const std::size_t kServeJsSize;
extern const char kServeCss[];
extern const std::size_t kServeCssSize;

}  // namespace bnpmml_cli

#endif  // BNPMML_CLI_SERVE_ASSETS_H_
