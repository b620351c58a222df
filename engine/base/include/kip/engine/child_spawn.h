// How the engine starts a helper program (the font development kit's tools,
// psautohint): in a process group of its own, so that a time-out can stop
// it and everything it started, with the default handling of the signals
// the editor may ignore or block, and an empty signal mask.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace eng {

inline void SetChildSpawnAttributes(posix_spawnattr_t* attributes) {
  posix_spawnattr_setpgroup(attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attributes, &none);
  posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace eng
