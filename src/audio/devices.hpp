#pragma once
// Device lists for the settings window: the names of the default audio
// host's output and input devices.
//
//   DeviceLists lists = enumerate_devices(*platform::make_rtaudio_device());
//   // outputs {"A", "a", "b"} for devices b, A, a, b: byte order, each name once
//
// A device appears in `outputs` when it has output channels and in `inputs`
// when it has input channels. A host that cannot list its devices gives empty
// lists. Blocks while the host answers (UI thread).

#include <string>
#include <vector>

#include "platform/audio_device.hpp"

namespace quorindel::audio {

struct DeviceLists {
  std::vector<std::string> outputs;  // ascending byte order, no repeats
  std::vector<std::string> inputs;
  bool operator==(const DeviceLists&) const = default;
};

DeviceLists enumerate_devices(platform::AudioDevice& host);
// The same for the platform's default host (platform::make_rtaudio_device).
DeviceLists enumerate_devices();

}  // namespace quorindel::audio
