#pragma once
// The shared document handle as panels that lock it themselves receive it
// (the same type the shell holds).

#include <memory>

#include "core/guarded.hpp"
#include "model/sequencer_state.hpp"

namespace quorindel::ui::panels {

using SharedSequencerState = std::shared_ptr<core::Guarded<model::SequencerState>>;

}  // namespace quorindel::ui::panels
