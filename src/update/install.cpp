#include "update/install.h"

#include <sys/stat.h>

#include "core/file_replace.h"

namespace pellor::update {

Status install_program(const std::filesystem::path& executable, std::span<const std::uint8_t> program) {
  if (program.empty()) return error("refusing to install an empty program file");
  // Keep whoever could run the old program able to run the new one.
  mode_t mode = 0755;
  struct stat old {};
  if (::stat(executable.c_str(), &old) == 0) mode = (old.st_mode & 0777) | S_IRWXU;
  if (auto s = replace_file(executable, program, mode); !s)
    return error("cannot put the new program in place: " + s.error());
  return ok_status();
}

}  // namespace pellor::update
