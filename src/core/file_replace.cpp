/*
 * Fills a uniquely named file in the target's folder through write_all, then syncs it, sets its
 * mode, closes it and renames it. Failures before the close go through discard, later ones only
 * unlink, so the descriptor is not closed twice.
 */
#include "core/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace pellor {
namespace {

std::string os_error_text(int err) { return std::system_category().message(err); }

// A write may take fewer bytes than asked, so the span shrinks by n: 10 bytes with 4 taken leaves
// 6. Empty data succeeds without a call.
bool write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A zero return sets no errno, and replace_file builds its message from errno.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, mode_t mode) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  std::string tmp = (dir / ("." + target.filename().string() + ".new-XXXXXX")).string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return error(os_error_text(errno));
  // Takes the code as an argument because close and unlink may overwrite errno.
  auto discard = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return error(os_error_text(err));
  };
  if (!write_all(fd, bytes)) return discard(errno);
  if (::fsync(fd) != 0) return discard(errno);
  if (::fchmod(fd, mode) != 0) return discard(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error(os_error_text(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error(os_error_text(err));
  }
  // The rename itself must survive a power cut too.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok_status();
}

}  // namespace pellor
