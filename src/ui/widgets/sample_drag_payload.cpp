/*
 * Keeps the latest published path list under a fresh serial, which peek and take compare with the
 * payload's before giving access to the list.
 */
#include "ui/widgets/sample_drag_payload.hpp"

#include <utility>

namespace quorindel::ui::widgets {

SampleDragPayload SampleDragRegistry::publish(std::vector<std::string> paths) {
  serial_ = next_serial_++;
  paths_ = std::move(paths);
  return SampleDragPayload{serial_};
}

const std::vector<std::string>* SampleDragRegistry::peek(SampleDragPayload payload) const noexcept {
  return payload.serial != 0 && payload.serial == serial_ ? &paths_ : nullptr;
}

std::vector<std::string> SampleDragRegistry::take(SampleDragPayload payload) {
  if (payload.serial == 0 || payload.serial != serial_) return {};
  // Zero marks the drag as ended; peek and take both reject it.
  serial_ = 0;
  return std::exchange(paths_, {});
}

}  // namespace quorindel::ui::widgets
