/*
 * Takes a TCP socket through bind and listen, then asks the system which port it got. When one of
 * these calls fails, the errno text is returned and the Socket closes the descriptor.
 */
#include "lan/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace pellor::lan {

Result<Listener> listen_tcp(std::uint16_t port) {
  auto unavailable = [port](int err) {
    return error("port " + std::to_string(port) + " is not available: " + std::system_category().message(err));
  };
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return unavailable(errno);
  // Lets a restarted host bind again while connections of the previous run linger in TIME_WAIT.
  int yes = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.fd(), SOMAXCONN) != 0)
    return unavailable(errno);
  // Overwrites addr with the bound address, so a requested port 0 comes back as the real number.
  socklen_t len = sizeof addr;
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return unavailable(errno);
  return Listener{std::move(s), ntohs(addr.sin_port)};
}

}  // namespace pellor::lan
