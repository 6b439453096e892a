#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pellor::update {
namespace {

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

bool write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Status install_program(const std::filesystem::path& executable, std::span<const std::uint8_t> program) {
  if (program.empty()) return error("refusing to install an empty program file");
  const std::filesystem::path dir = executable.parent_path().empty() ? "." : executable.parent_path();

  // Keep whoever could run the old program able to run the new one.
  mode_t mode = 0755;
  struct stat old {};
  if (::stat(executable.c_str(), &old) == 0) mode = (old.st_mode & 0777) | S_IRWXU;

  std::string tmp = (dir / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return error(os_error("cannot create the new program file in " + dir.string()));
  auto discard = [&](const std::string& why) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return error(why);
  };
  if (!write_all(fd, program)) return discard(os_error("cannot write the new program file"));
  if (::fsync(fd) != 0) return discard(os_error("cannot flush the new program file"));
  if (::fchmod(fd, mode) != 0) return discard(os_error("cannot make the new program file executable"));
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return error(os_error("cannot close the new program file"));
  }
  if (::rename(tmp.c_str(), executable.c_str()) != 0) {
    auto e = error(os_error("cannot put the new program in place"));
    ::unlink(tmp.c_str());
    return e;
  }
  // The rename itself must survive a power cut too.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok_status();
}

}  // namespace pellor::update
