#pragma once
// Whether a file descriptor a plug-in asked to watch is ready now (a poll
// with no wait). Linux only: on Windows plug-ins watch no descriptors and
// nothing is ever ready.
//
//   FdEvents e = poll_fd_now(fd, {.read = true});
//   if (e.read) handler->on_fd_is_set(fd);

namespace quorindel::platform {

struct FdEvents {
  bool read = false;
  bool write = false;
  bool error = false;    // error or hang-up
  bool invalid = false;  // not an open descriptor
};

// The events of `wanted` that are ready, plus error; all false when none.
FdEvents poll_fd_now(int fd, FdEvents wanted) noexcept;

}  // namespace quorindel::platform
