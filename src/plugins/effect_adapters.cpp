/*
 * Runs CLAP and VST3 plug-ins, which work on fixed blocks, as effects that take and return stereo
 * frames. Incoming frames gather in a PluginBlockBuffer; when a block is full, run_block copies it
 * to the plug-in's channels, processes it and mixes dry and wet into the output half, which is
 * read out while the next block fills. The helpers at the top and bottom derive labels, tails and
 * latency for the slots. Bypassed effects skip the buffer altogether.
 */
#include "plugins/effect_adapters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugins/crash_guard.hpp"

namespace quorindel::plugins {

namespace {

// Removes the suffix as often as it occurs, so "a.vst3.vst3" becomes "a". The suffix must not be
// empty, since an empty one would match forever without shortening the text.
void strip_suffixes(std::string& text, std::string_view suffix) {
  while (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    text.resize(text.size() - suffix.size());
  }
}

// Clears the top bit so that the result cannot be negative; CLAP uses -1 to say that no steady
// time is available.
std::int64_t signed_steady_time(std::uint64_t t) noexcept {
  return static_cast<std::int64_t>(t & static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t advance_steady_time(std::uint64_t t) noexcept {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The comparison comes before the addition, so the counter stops at its maximum and cannot wrap
  // back to a small value.
  return t > kMax - kPluginBlockFrames ? kMax : t + kPluginBlockFrames;
}

}  // namespace

// Keeps the last path component of the descriptor id without class id and extension:
// "/fx/Bundle.vst3#id" becomes "Bundle.vst3#id", then "Bundle.vst3", then "Bundle". The class id
// has to go first, because the extensions are only matched at the end of the text.
std::string plugin_slot_label(const model::HostedPlugin& record) {
  const std::string& id = record.descriptor_id;
#ifdef _WIN32
  const auto slash = id.find_last_of("/\\");  // either separator in a Windows path
#else
  const auto slash = id.rfind('/');
#endif
  std::string label = slash == std::string::npos ? id : id.substr(slash + 1);
  // "Bundle.vst3#{class id}": the file's part.
  if (const auto hash = label.rfind('#'); hash != std::string::npos) label.resize(hash);
  strip_suffixes(label, ".vst3");
  strip_suffixes(label, ".clap");
  return label;
}

// Asks the plug-in through its tail extension. A missing extension, an empty function entry or an
// exception all give an unknown tail; the catch is needed because an exception leaving a noexcept
// function would end the program.
PluginTail clap_plugin_tail(const ClapInstance& instance) noexcept {
  try {
    const auto* ext = static_cast<const clap::PluginTail*>(instance.extension(clap::kExtTail));
    if (ext == nullptr || ext->get == nullptr) return PluginTail::unknown();
    const std::uint32_t frames = ext->get(&instance.plugin());
    // The comparison is a threshold and not an equality, so larger values count as infinite too.
    return frames >= clap::kTailInfinite ? PluginTail::infinite() : PluginTail::of(frames);
  } catch (...) {
    return PluginTail::unknown();
  }
}

PluginTail vst3_plugin_tail(std::uint32_t samples) noexcept {
  // The "no tail" value is passed on as unknown, not as a tail of zero frames.
  if (samples == vst3::IAudioProcessor::kNoTail) return PluginTail::unknown();
  return samples == vst3::IAudioProcessor::kInfiniteTail ? PluginTail::infinite() : PluginTail::of(samples);
}

float adapter_mix(float mix) noexcept { return std::isnan(mix) ? 1.0f : std::clamp(mix, 0.0f, 1.0f); }

// ---------------------------------------------------------------------------------------

bool PluginBlockBuffer::push(dsp::StereoFrame input) noexcept {
  // Guards the array bounds: once the block is full, further frames are not stored until mix()
  // resets the fill count.
  if (fill_ < kPluginBlockFrames) {
    in_left[fill_] = input.left;
    in_right[fill_] = input.right;
    ++fill_;
  }
  // True when a block is ready to run. The previous output must be fully read as well, since
  // running the block overwrites it.
  return !has_output() && fill_ == kPluginBlockFrames;
}

dsp::StereoFrame PluginBlockBuffer::pop() noexcept {
  if (read_ < out_length_) {
    const dsp::StereoFrame f{out_left_[read_], out_right_[read_]};
    ++read_;
    return f;
  }
  return {};
}

// Gives the same frames as count calls of pop(). With 3 frames left and a count of 5, three are
// copied, two are default frames, and the read position moves by 3 only.
void PluginBlockBuffer::pop_into(dsp::StereoFrame* out, std::size_t count) noexcept {
  // The comparison keeps the unsigned subtraction from wrapping.
  const std::size_t available = read_ < out_length_ ? out_length_ - read_ : 0;
  const std::size_t n = std::min(count, available);
  const float* left = out_left_.data() + read_;
  const float* right = out_right_.data() + read_;
  for (std::size_t k = 0; k < n; ++k) out[k] = {left[k], right[k]};
  for (std::size_t k = n; k < count; ++k) out[k] = {};
  read_ += static_cast<std::uint32_t>(n);
}

// A mono input gets the average of both sides, so 1.0 and 0.5 become 0.75. With one channel the
// second pointer is not touched, and with none neither is, so callers may pass null for those.
void PluginBlockBuffer::fill_main_input(int channels, float* first, float* second) const noexcept {
  if (channels == 1) {
    for (std::uint32_t i = 0; i < kPluginBlockFrames; ++i) first[i] = 0.5f * (in_left[i] + in_right[i]);
  } else if (channels >= 2) {
    std::copy(in_left.begin(), in_left.end(), first);
    std::copy(in_right.begin(), in_right.end(), second);
  }
}

void PluginBlockBuffer::mix_main_output(int channels, const float* first, const float* second, float mix) noexcept {
  static constexpr std::array<float, kPluginBlockFrames> kSilence{};
  const float* left = channels > 0 ? first : kSilence.data();
  const float* right = channels > 1 ? second : left;
  this->mix(left, right, mix);
}

// Linear blend of the stored input with the plug-in's output for the same frames: dry 0.8 and wet
// 0.4 at a mix of 0.25 give 0.6 + 0.1 = 0.7.
void PluginBlockBuffer::mix(const float* wet_left, const float* wet_right, float mix) noexcept {
  const float dry = 1.0f - mix;
  for (std::uint32_t i = 0; i < kPluginBlockFrames; ++i) {
    out_left_[i] = in_left[i] * dry + wet_left[i] * mix;
    out_right_[i] = in_right[i] * dry + wet_right[i] * mix;
  }
  // These three assignments swap the roles: the output is ready to be read from its start and the
  // input is free to fill again. The input must not be needed after this point.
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
      tail_(bypass ? PluginTail::of(0) : clap_plugin_tail(*instance_)),
      mix_cell_(registry ? registry->mix_cell(key, mix) : nullptr),
      params_(std::move(key), std::move(registry)),
      transport_(std::move(transport)),
      audio_(instance_->port_layout(), kPluginBlockFrames) {}

// Stops processing only if it is running and leaves deactivation alone, as the instance is shared
// and may have other holders.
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
  // The main input port takes the block (a mono port its mid signal); every
  // other input channel stays silent.
  audio_.clear();
  const auto in_channels = static_cast<int>(audio_.input_channels(0));
  block_.fill_main_input(in_channels, in_channels > 0 ? audio_.input(0) : nullptr,
                         in_channels > 1 ? audio_.input(1) : nullptr);
  // Both event lists are reused from block to block, so they must be emptied before this block's
  // parameter changes are added.
  in_events_.clear();
  out_events_.clear();
  params_.append_changes(*instance_, in_events_);
  // Stays a local of this function because the process record points to it; it has to live until
  // process() has returned.
  clap::EventTransport transport{};
  if (transport_) transport = transport_->clap_transport();
  const clap::Process p = audio_.process_record(signed_steady_time(steady_time_), kPluginBlockFrames,
                                                transport_ ? &transport : nullptr, in_events_.events(),
                                                out_events_.events());
  instance_->process(p);
  // Advanced after the call, so the plug-in sees the time at which its block starts.
  steady_time_ = advance_steady_time(steady_time_);
  // The main output port carries the wet signal (a mono port on both sides).
  const auto out_channels = static_cast<int>(audio_.output_channels(0));
  // The mix is read once per block, so a change of it takes effect at a block boundary.
  block_.mix_main_output(out_channels, out_channels > 0 ? audio_.output(0) : nullptr,
                         out_channels > 1 ? audio_.output(1) : nullptr, mix());
}

dsp::StereoFrame ClapBlockEffect::process(dsp::StereoFrame input, std::optional<dsp::StereoFrame>) {
  if (bypass_) return input;
  // The frame that completes a block runs it at once, and pop() then returns the first frame of
  // that block. The output therefore trails the input by one frame less than the block length.
  if (block_.push(input)) run_block();
  return block_.pop();
}

void ClapBlockEffect::process_block(std::span<dsp::StereoFrame> frames, std::span<const dsp::StereoFrame>) {
  if (bypass_) return;
  block_.exchange(frames, [this](std::size_t) { run_block(); });
}

// ---------------------------------------------------------------------------------------

Vst3BlockRouting vst3_block_routing(const Vst3BusLayout& layout, int buffer_inputs, int buffer_outputs) noexcept {
  Vst3BlockRouting r;
  // The clamp keeps the channel counts within the buffers, because run_block uses them to choose
  // which channels to access.
  if (!layout.inputs.empty()) r.main_inputs = std::clamp(layout.inputs[0], 0, buffer_inputs);
  if (!layout.outputs.empty()) r.main_outputs = std::clamp(layout.outputs[0], 0, buffer_outputs);
  // The second input bus starts right after the main bus's channels. With a main bus of 2, a side
  // bus of 1 and 3 buffer inputs, the side channel is index 2. If the main bus already fills the
  // buffers, there is no channel left for it.
  if (layout.inputs.size() > 1 && layout.inputs[1] > 0 && layout.inputs[0] < buffer_inputs) {
    r.side_channel = std::max(0, layout.inputs[0]);
  }
  return r;
}

Vst3BlockEffect::Vst3BlockEffect(Vst3LoadedEffect loaded, PluginMixCell mix_cell)
    : loaded_(std::move(loaded)), mix_cell_(std::move(mix_cell)) {
  // The same condition makes process() and process_block() pass audio through, so no tail is
  // reported and the routing is never used.
  if (loaded_.bypass || !loaded_.runner) {
    tail_ = PluginTail::of(0);
    return;
  }
  routing_ = vst3_block_routing(loaded_.runner->plugin().layout(), loaded_.buffers.input_channels(),
                                loaded_.buffers.output_channels());
  try {
    if (vst3::IAudioProcessor* processor = loaded_.runner->plugin().processor()) {
      tail_ = vst3_plugin_tail(processor->get_tail_samples());
    }
  } catch (...) {
    // A plug-in failing to say keeps the tail unknown.
  }
}

void Vst3BlockEffect::run_block(std::optional<dsp::StereoFrame> sidechain) {
  Vst3AudioBuffers& io = loaded_.buffers;
  io.clear();
  block_.fill_main_input(routing_.main_inputs, routing_.main_inputs > 0 ? io.input(0).data() : nullptr,
                         routing_.main_inputs > 1 ? io.input(1).data() : nullptr);
  if (routing_.side_channel >= 0) {
    // A single sidechain frame, averaged to mono, is held for the whole block; without a sidechain
    // the channel gets zeros.
    const float side = sidechain ? (sidechain->left + sidechain->right) / 2.0f : 0.0f;
    const std::span<float> channel = io.input(routing_.side_channel);
    std::fill(channel.begin(), channel.end(), side);
  }
  loaded_.runner->process(io);
  block_.mix_main_output(routing_.main_outputs, routing_.main_outputs > 0 ? io.output(0).data() : nullptr,
                         routing_.main_outputs > 1 ? io.output(1).data() : nullptr, mix());
}

dsp::StereoFrame Vst3BlockEffect::process(dsp::StereoFrame input, std::optional<dsp::StereoFrame> sidechain) {
  if (loaded_.bypass || !loaded_.runner) return input;
  // The sidechain frame that arrives with the last input of a block is the one used for that
  // block; the earlier ones are ignored.
  if (block_.push(input)) run_block(sidechain);
  return block_.pop();
}

void Vst3BlockEffect::process_block(std::span<dsp::StereoFrame> frames,
                                    std::span<const dsp::StereoFrame> sidechain) {
  if (loaded_.bypass || !loaded_.runner) return;
  block_.exchange(frames, [&](std::size_t i) {
    // An empty span means no sidechain. Any other must cover every index of frames, as it is read
    // without a range check.
    run_block(sidechain.empty() ? std::nullopt : std::optional<dsp::StereoFrame>(sidechain[i]));
  });
}

// ---------------------------------------------------------------------------------------

dsp::EffectPtr make_stub_effect(const model::HostedPlugin& record) {
  return std::make_unique<StubPluginEffect>(plugin_slot_label(record), adapter_mix(record.mix));
}

// Looks through one crash guard to the effect inside it and decides by that effect's type. A guard
// with no inner effect, and effects other than the two block adapters, count as 0.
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

// Unwraps the guard like plugin_effect_latency, but an empty guard or another kind of effect gives
// an unknown tail and not zero.
PluginTail plugin_effect_tail(const dsp::Effect& effect) noexcept {
  const dsp::Effect* e = &effect;
  if (const auto* guard = dynamic_cast<const CrashGuardEffect*>(e)) {
    e = guard->inner();
    if (e == nullptr) return PluginTail::unknown();
  }
  if (const auto* clap = dynamic_cast<const ClapBlockEffect*>(e)) return clap->tail();
  if (const auto* vst3 = dynamic_cast<const Vst3BlockEffect*>(e)) return vst3->tail();
  return PluginTail::unknown();
}

}  // namespace quorindel::plugins
