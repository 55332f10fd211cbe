// A test effect with the port layout real plug-ins declare beyond one stereo
// pair: inputs "Main" (stereo) and "Side" (mono), outputs "Main" (stereo) and
// "Aux" (stereo). Like a strict plug-in it reads and writes every port it
// declares, trusting the host to pass exactly those buffers:
//   main out = main in + side;  aux out = 0.5 x main in.
// A process call with other buffer counts returns an error instead of
// touching memory that is not there.

#include <cstdint>
#include <string_view>

#include "plugin_kit.hpp"

namespace quorindel::testing::clap_plugins {
namespace {

constexpr std::uint32_t kInputChannels[] = {2, 1};
constexpr std::uint32_t kOutputChannels[] = {2, 2};
constexpr const char* kInputNames[] = {"Main", "Side"};
constexpr const char* kOutputNames[] = {"Main", "Aux"};

class SideChain final : public PluginKit {
 public:
  using PluginKit::PluginKit;

  std::int32_t process(const clap::Process& p) override {
    if (p.audio_inputs_count != 2 || p.audio_outputs_count != 2) return clap::kProcessError;
    for (std::uint32_t port = 0; port < 2; ++port) {
      if (p.audio_inputs[port].channel_count != kInputChannels[port]) return clap::kProcessError;
      if (p.audio_outputs[port].channel_count != kOutputChannels[port]) return clap::kProcessError;
    }
    const float* side = p.audio_inputs[1].data32[0];
    for (std::uint32_t c = 0; c < 2; ++c) {
      const float* in = p.audio_inputs[0].data32[c];
      float* out = p.audio_outputs[0].data32[c];
      float* aux = p.audio_outputs[1].data32[c];
      for (std::uint32_t i = 0; i < p.frames_count; ++i) {
        out[i] = in[i] + side[i];
        aux[i] = 0.5f * in[i];
      }
    }
    return clap::kProcessContinue;
  }

  const void* extension(const char* id) override {
    return std::string_view(id) == clap::kExtAudioPorts ? &kAudioPorts : nullptr;
  }

 private:
  static const clap::PluginAudioPorts kAudioPorts;
};

const clap::PluginAudioPorts SideChain::kAudioPorts{
    [](const clap::Plugin*, bool) -> std::uint32_t { return 2; },
    [](const clap::Plugin*, std::uint32_t i, bool is_input, clap::AudioPortInfo* info) {
      if (i >= 2) return false;
      *info = clap::AudioPortInfo{};
      info->id = (is_input ? 0 : 10) + i;
      copy_text(info->name, sizeof info->name, is_input ? kInputNames[i] : kOutputNames[i]);
      info->flags = i == 0 ? clap::kAudioPortIsMain : 0;
      info->channel_count = is_input ? kInputChannels[i] : kOutputChannels[i];
      info->port_type = info->channel_count == 1 ? clap::kPortMono : clap::kPortStereo;
      return true;
    }};

const char* const kFeatures[] = {"audio-effect", nullptr};

constexpr clap::PluginDescriptor kDescriptor{
    clap::kVersion, "org.quorindel.test.sidechain", "Test Side Chain", "Quorindel Tests", "", "", "", "1.0.0", "",
    kFeatures};

constexpr clap::PluginFactory kFactory{
    [](const clap::PluginFactory*) -> std::uint32_t { return 1; },
    [](const clap::PluginFactory*, std::uint32_t i) -> const clap::PluginDescriptor* {
      return i == 0 ? &kDescriptor : nullptr;
    },
    [](const clap::PluginFactory*, const clap::Host* host, const char*) -> const clap::Plugin* {
      return (new SideChain(host, &kDescriptor))->plugin();
    }};

}  // namespace
}  // namespace quorindel::testing::clap_plugins

QTP_EXPORT const quorindel::plugins::clap::PluginEntry clap_entry{
    quorindel::plugins::clap::kVersion, [](const char*) { return true; }, [] {},
    [](const char* id) -> const void* {
      return std::string_view(id) == quorindel::plugins::clap::kPluginFactoryId
                 ? &quorindel::testing::clap_plugins::kFactory
                 : nullptr;
    }};
