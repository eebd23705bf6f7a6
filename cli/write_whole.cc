/*
 * Turns the library writer's filesystem_error into one line on standard error and a false result;
 * other exceptions reach the caller.
 */
#include "write_whole.h"

#include <filesystem>
#include <iostream>

#include "bnpmml/write_whole.h"

namespace bnpmml_cli {

bool WriteWhole(const std::string& path, const std::string& bytes) {
  try {
    bnpmml::WriteWhole(path, bytes);
    return true;
  } catch (const std::filesystem::filesystem_error& e) {
    // The code's message is the bare reason; what() could repeat the path.
    std::cerr << path << ": cannot write: " << e.code().message() << std::endl;
    return false;
  }
}

}  // namespace bnpmml_cli
