#pragma once
// The drag-and-drop payload of dragged sample files. ImGui copies payload
// bytes, so the payload itself is only a serial; the paths stay in program
// state (SampleDragRegistry) until the drop takes them.
//
//   SampleDragRegistry drags;
//   SampleDragPayload payload = drags.publish({"kick.wav", "snare.wav"});
//   ImGui::SetDragDropPayload(kSampleDragPayloadType, &payload, sizeof payload);
//   ... on drop: std::vector<std::string> paths = drags.take(payload);  // the two paths
//   drags.take(payload) afterwards                                      // empty

#include <cstdint>
#include <string>
#include <vector>

namespace quorindel::ui::widgets {

inline constexpr const char* kSampleDragPayloadType = "SAMPLE_PATHS";

struct SampleDragPayload {
  std::uint64_t serial = 0;  // 0: no drag
};

// The paths of the one sample drag in progress. A new publish replaces the
// previous drag, so a stale payload (an older serial) yields nothing.
class SampleDragRegistry {
 public:
  SampleDragPayload publish(std::vector<std::string> paths);
  // The paths of `payload` when it is the current drag (left in place: a
  // drag is read every frame while it hovers), else nothing.
  const std::vector<std::string>* peek(SampleDragPayload payload) const noexcept;
  // The paths of `payload` when it is the current drag, which then ends.
  std::vector<std::string> take(SampleDragPayload payload);

 private:
  std::uint64_t serial_ = 0;
  std::uint64_t next_serial_ = 1;
  std::vector<std::string> paths_;
};

}  // namespace quorindel::ui::widgets
