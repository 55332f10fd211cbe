#include "plugins/effect_adapters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugins/crash_guard.hpp"

namespace quorindel::plugins {

namespace {

void strip_suffixes(std::string& text, std::string_view suffix) {
  while (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    text.resize(text.size() - suffix.size());
  }
}

std::int64_t signed_steady_time(std::uint64_t t) noexcept {
  return static_cast<std::int64_t>(t & static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t advance_steady_time(std::uint64_t t) noexcept {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return t > kMax - kPluginBlockFrames ? kMax : t + kPluginBlockFrames;
}

}  // namespace

std::string plugin_slot_label(const model::HostedPlugin& record) {
  const std::string& id = record.descriptor_id;
  const auto slash = id.rfind('/');
  std::string label = slash == std::string::npos ? id : id.substr(slash + 1);
  strip_suffixes(label, ".vst3");
  strip_suffixes(label, ".clap");
  return label;
}

float adapter_mix(float mix) noexcept { return std::isnan(mix) ? 1.0f : std::clamp(mix, 0.0f, 1.0f); }

// ---------------------------------------------------------------------------------------

bool PluginBlockBuffer::push(dsp::StereoFrame input) noexcept {
  if (fill_ < kPluginBlockFrames) {
    in_left[fill_] = input.left;
    in_right[fill_] = input.right;
    ++fill_;
  }
  return !has_output() && fill_ == kPluginBlockFrames;
}

dsp::StereoFrame PluginBlockBuffer::pop_or(dsp::StereoFrame input) noexcept {
  if (read_ < out_length_) {
    const dsp::StereoFrame f{out_left_[read_], out_right_[read_]};
    ++read_;
    return f;
  }
  return input;
}

void PluginBlockBuffer::mix(const float* wet_left, const float* wet_right, float mix) noexcept {
  const float dry = 1.0f - mix;
  for (std::uint32_t i = 0; i < kPluginBlockFrames; ++i) {
    out_left_[i] = in_left[i] * dry + wet_left[i] * mix;
    out_right_[i] = in_right[i] * dry + wet_right[i] * mix;
  }
  out_length_ = kPluginBlockFrames;
  fill_ = 0;
  read_ = 0;
}

// ---------------------------------------------------------------------------------------

ClapBlockEffect::ClapBlockEffect(std::shared_ptr<ClapInstance> instance, float mix, bool bypass, PluginSlotKey key,
                                 SharedPluginControlRegistry registry, SharedPluginTransportState transport)
    : instance_(std::move(instance)),
      mix_(adapter_mix(mix)),
      bypass_(bypass),
      mix_cell_(registry ? registry->mix_cell(key, mix) : nullptr),
      params_(std::move(key), std::move(registry)),
      transport_(std::move(transport)),
      audio_(2, 2, kPluginBlockFrames) {}

ClapBlockEffect::~ClapBlockEffect() {
  if (instance_ && instance_->is_processing()) {
    try {
      instance_->stop_processing();
    } catch (...) {
      // A plug-in failing while being stopped must not end the program.
    }
  }
}

void ClapBlockEffect::run_block() {
  for (std::uint32_t i = 0; i < kPluginBlockFrames; ++i) {
    audio_.input(0)[i] = block_.in_left[i];
    audio_.input(1)[i] = block_.in_right[i];
  }
  in_events_.clear();
  out_events_.clear();
  params_.append_changes(*instance_, in_events_);
  clap::EventTransport transport{};
  if (transport_) transport = transport_->clap_transport();
  const clap::Process p = audio_.process_record(signed_steady_time(steady_time_), kPluginBlockFrames,
                                                transport_ ? &transport : nullptr, in_events_.events(),
                                                out_events_.events());
  instance_->process(p);
  steady_time_ = advance_steady_time(steady_time_);
}

dsp::StereoFrame ClapBlockEffect::process(dsp::StereoFrame input, std::optional<dsp::StereoFrame>) {
  if (bypass_) return input;
  if (block_.push(input)) {
    run_block();
    block_.mix(audio_.output(0), audio_.output(1), mix());
  }
  return block_.pop_or(input);
}

// ---------------------------------------------------------------------------------------

Vst3BlockEffect::Vst3BlockEffect(Vst3LoadedEffect loaded, PluginMixCell mix_cell)
    : loaded_(std::move(loaded)), mix_cell_(std::move(mix_cell)) {}

dsp::StereoFrame Vst3BlockEffect::process(dsp::StereoFrame input, std::optional<dsp::StereoFrame> sidechain) {
  if (loaded_.bypass || !loaded_.runner) return input;
  if (block_.push(input)) {
    Vst3AudioBuffers& io = loaded_.buffers;
    io.clear();
    std::copy(block_.in_left.begin(), block_.in_left.end(), io.input(0).begin());
    std::copy(block_.in_right.begin(), block_.in_right.end(), io.input(1).begin());
    if (io.input_channels() > 2) {
      const float side = sidechain ? (sidechain->left + sidechain->right) / 2.0f : 0.0f;
      std::fill(io.input(2).begin(), io.input(2).end(), side);
    }
    loaded_.runner->process(io);
    block_.mix(io.output(0).data(), io.output(1).data(), mix());
  }
  return block_.pop_or(input);
}

// ---------------------------------------------------------------------------------------

dsp::EffectPtr make_stub_effect(const model::HostedPlugin& record) {
  return std::make_unique<StubPluginEffect>(plugin_slot_label(record), adapter_mix(record.mix));
}

std::uint32_t plugin_effect_latency(const dsp::Effect& effect) noexcept {
  const dsp::Effect* e = &effect;
  if (const auto* guard = dynamic_cast<const CrashGuardEffect*>(e)) {
    e = guard->inner();
    if (e == nullptr) return 0;
  }
  if (dynamic_cast<const ClapBlockEffect*>(e) != nullptr || dynamic_cast<const Vst3BlockEffect*>(e) != nullptr) {
    return kPluginEffectLatency;
  }
  return 0;
}

}  // namespace quorindel::plugins
