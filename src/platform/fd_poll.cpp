/*
 * Polls one descriptor with a zero timeout, so the caller is not held up waiting for events.
 */
#include "platform/fd_poll.hpp"

#ifndef _WIN32
#include <poll.h>
#endif

namespace quorindel::platform {

FdEvents poll_fd_now(int fd, FdEvents wanted) noexcept {
  FdEvents ready;
#ifndef _WIN32
  pollfd p{fd, 0, 0};
  if (wanted.read) p.events |= POLLIN;
  if (wanted.write) p.events |= POLLOUT;
  if (::poll(&p, 1, 0) <= 0) return ready;
  ready.read = (p.revents & POLLIN) != 0;
  ready.write = (p.revents & POLLOUT) != 0;
  // poll reports these conditions, and POLLNVAL, even when no events were requested.
  ready.error = (p.revents & (POLLERR | POLLHUP)) != 0;
  ready.invalid = (p.revents & POLLNVAL) != 0;
#else
  (void)fd;
  (void)wanted;
#endif
  return ready;
}

}  // namespace quorindel::platform
