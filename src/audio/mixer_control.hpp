#pragma once
// The Mixer's control operations are declared with the Mixer (mixer.hpp) and
// defined in mixer_control.cpp; applying engine commands to them is the
// command dispatch (command_dispatch.hpp), included here for its callers.

#include "audio/command_dispatch.hpp"
