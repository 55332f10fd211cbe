/*
 * Splits the host's device list into output and input names, each sorted and without repeats; a
 * device with both kinds of channels lands in both lists.
 */
#include "audio/devices.hpp"

#include <algorithm>

namespace quorindel::audio {

namespace {

void add_unique(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

DeviceLists enumerate_devices(platform::AudioDevice& host) {
  DeviceLists lists;
  core::Result<std::vector<platform::AudioDeviceInfo>> devices = host.list_devices();
  if (!devices) return lists;
  for (const platform::AudioDeviceInfo& d : *devices) {
    if (d.output_channels > 0) add_unique(lists.outputs, d.name);
    if (d.input_channels > 0) add_unique(lists.inputs, d.name);
  }
  std::sort(lists.outputs.begin(), lists.outputs.end());
  std::sort(lists.inputs.begin(), lists.inputs.end());
  return lists;
}

// The temporary device lives until the full expression ends, so it outlasts the call that borrows
// it.
DeviceLists enumerate_devices() { return enumerate_devices(*platform::make_rtaudio_device()); }

}  // namespace quorindel::audio
