# Writes OUTPUT, a C++ source that holds each of the files FILES (a list) as
# a character array named by the matching entry of NAMES, with its size as
# NAME##Size: the browser page's files compiled into the tool, so that it
# reads nothing at run time. Run as cmake -P at build time.
set(_text "// Made by cmake/EmbedFiles.cmake from the page's files.\n")
string(APPEND _text "#include \"serve_assets.h\"\n\nnamespace bnpmml_cli {\n")
list(LENGTH FILES _count)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE ${_last})
  list(GET FILES ${_i} _file)
  list(GET NAMES ${_i} _name)
  file(READ ${_file} _hex HEX)
  string(LENGTH "${_hex}" _digits)
  math(EXPR _size "${_digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
  string(APPEND _text "const char ${_name}[] = {${_bytes}'\\0'};\n")
  string(APPEND _text "const std::size_t ${_name}Size = ${_size};\n")
endforeach()
string(APPEND _text "}  // namespace bnpmml_cli\n")
file(WRITE ${OUTPUT} "${_text}")
