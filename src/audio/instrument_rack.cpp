/*
 * Runs a chain of audio effects and keeps its timing figures current. The usual path is for
 * build_chain to turn effect models into parallel lists of processors and side-chain sources,
 * which install_chain swaps into the rack. Index i must mean the same effect in both lists, since
 * both processing loops pair them by position. Each list replacement measures the tail again, and
 * the latency too when plug-ins change, so callers read stored numbers instead of walking the
 * processors.
 */
#include "audio/instrument_rack.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "dsp/autotune.hpp"
#include "dsp/processor_factory.hpp"
#include "dsp/processors_delay.hpp"
#include "dsp/processors_reverb.hpp"
#include "plugins/effect_adapters.hpp"

namespace quorindel::audio {

std::optional<dsp::StereoFrame> resolve_sidechain(const model::SidechainSource& source,
                                                  const SidechainInputs& inputs) noexcept {
  if (const auto* i = std::get_if<model::SidechainSource::Instrument>(&source)) return inputs.instrument_input(i->id);
  if (const auto* b = std::get_if<model::SidechainSource::Bus>(&source)) return inputs.bus_input(b->id);
  if (std::holds_alternative<model::SidechainSource::Master>(source)) return inputs.master_input();
  return std::nullopt;
}

// The arguments are moved into the members before the checks, so a throw destroys the processors
// that were passed in.
BuiltChain::BuiltChain(std::vector<dsp::EffectPtr> processors, std::vector<model::SidechainSource> sidechain_sources)
    : processors_(std::move(processors)), sidechain_sources_(std::move(sidechain_sources)) {
  if (processors_.size() != sidechain_sources_.size()) {
    throw std::invalid_argument("BuiltChain: pass one side-chain source per processor");
  }
  for (const dsp::EffectPtr& p : processors_) {
    if (!p) throw std::invalid_argument("BuiltChain: a processor is null");
  }
}

BuiltChain build_chain(std::span<const model::EffectModel> models, std::uint32_t sample_rate,
                       const model::Tuning& tuning) {
  BuiltChain chain;
  chain.processors_.reserve(models.size());
  chain.sidechain_sources_.reserve(models.size());
  for (const model::EffectModel& m : models) {
    // Skipping before both pushes keeps the lists aligned. With slots on, off, on, the chain holds
    // two processors, and index 1 belongs to model 2; update_builtin's index therefore counts
    // enabled slots only.
    if (!m.enabled) continue;
    chain.processors_.push_back(dsp::make_processor(m.kind, sample_rate, tuning));
    chain.sidechain_sources_.push_back(m.sidechain_source);
  }
  return chain;
}

BuiltChain InstrumentRack::install_chain(BuiltChain chain) noexcept {
  // After the swap the parameter holds the previous chain, which is what gets returned; the tail
  // is measured from the new one.
  std::swap(builtin_, chain);
  measure_tail();
  return chain;
}

std::size_t processor_tail_frames(const dsp::Effect& fx) noexcept {
  if (const auto* d = dynamic_cast<const dsp::SimpleDelay*>(&fx)) return d->ring_length();
  if (const auto* c = dynamic_cast<const dsp::SimpleChorus*>(&fx)) return c->ring_length();
  if (const auto* r = dynamic_cast<const dsp::SimpleReverb*>(&fx)) {
    std::size_t longest = 0;
    // The reverb counts as ringing for its longest comb: lengths of 1100 and 1300 give 1300.
    for (const dsp::Comb& comb : r->combs()) longest = std::max(longest, comb.length());
    return longest;
  }
  if (dynamic_cast<const dsp::AutotuneProcessor*>(&fx) != nullptr) return dsp::AutotuneProcessor::kOutputLength;
  return 0;
}

std::size_t plugin_insert_tail_frames(const dsp::Effect& fx) noexcept {
  const plugins::PluginTail tail = plugins::plugin_effect_tail(fx);
  // Both the unknown and the infinite kind take the fixed fallback, to which no adapter latency is
  // added.
  if (tail.kind != plugins::PluginTail::Kind::Frames) return kPluginInsertTailFrames;
  return static_cast<std::size_t>(tail.frames) + plugins::plugin_effect_latency(fx);
}

void InstrumentRack::measure_tail() noexcept {
  // Takes the maximum over both lists, not the sum, so it has to walk both even when only one was
  // replaced.
  std::size_t longest = 0;
  for (const dsp::EffectPtr& fx : builtin_.processors_) longest = std::max(longest, processor_tail_frames(*fx));
  for (const dsp::EffectPtr& fx : plugins_) longest = std::max(longest, plugin_insert_tail_frames(*fx));
  tail_frames_ = longest;
}

std::vector<dsp::EffectPtr> InstrumentRack::rebuild_effects(std::span<const model::EffectModel> models,
                                                            std::uint32_t sample_rate, const model::Tuning& tuning) {
  BuiltChain old = install_chain(build_chain(models, sample_rate, tuning));
  return std::move(old.processors_);
}

std::vector<dsp::EffectPtr> InstrumentRack::set_builtin_processors(
    std::vector<dsp::EffectPtr> processors, std::vector<model::SidechainSource> sidechain_sources) {
  // The BuiltChain constructor validates the lists before install_chain runs, so a throw leaves
  // the installed chain as it was.
  BuiltChain old = install_chain(BuiltChain(std::move(processors), std::move(sidechain_sources)));
  return std::move(old.processors_);
}

std::vector<dsp::EffectPtr> InstrumentRack::set_plugin_processors(std::vector<dsp::EffectPtr> processors) {
  // Nulls must go before the swap: measuring, summing latency and processing all dereference every
  // entry without a test.
  std::erase(processors, nullptr);
  plugins_.swap(processors);
  measure_tail();
  latency_frames_ = 0;
  // Plug-ins run in series, so their latencies add up, unlike the tails.
  for (const dsp::EffectPtr& fx : plugins_) latency_frames_ += plugins::plugin_effect_latency(*fx);
  return processors;
}

dsp::StereoFrame InstrumentRack::process_with_sources(dsp::StereoFrame frame, const SidechainInputs& inputs) {
  const std::size_t count = builtin_.processors_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const model::SidechainSource& source = builtin_.sidechain_sources_[i];
    const std::optional<dsp::StereoFrame> sc =
        source.is_none() ? std::nullopt : resolve_sidechain(source, inputs);
    frame = builtin_.processors_[i]->process(frame, sc);
  }
  for (const dsp::EffectPtr& fx : plugins_) frame = fx->process(frame, std::nullopt);
  return frame;
}

void InstrumentRack::process_block_with_sources(std::span<dsp::StereoFrame> frames,
                                                const SidechainBlockInputs& inputs) {
  const std::size_t count = builtin_.processors_.size();
  // Each processor finishes the whole block before the next one starts. It still sees its input
  // frames in time order, so its state advances as it would frame by frame.
  for (std::size_t i = 0; i < count; ++i) {
    dsp::Effect& fx = *builtin_.processors_[i];
    const model::SidechainSource& source = builtin_.sidechain_sources_[i];
    const SidechainBlock key = source.is_none() ? SidechainBlock{} : inputs.key(source);
    // An empty `present` covers two cases, key on every frame or on none, and `frames` tells them
    // apart. Only a mixed key needs the loop below: with present = {1, 0}, frame 0 gets its key
    // and frame 1 gets nullopt.
    if (key.present.empty()) {
      fx.process_block(frames, key.frames);
      continue;
    }
    for (std::size_t f = 0; f < frames.size(); ++f) {
      frames[f] = fx.process(frames[f], key.present[f] != 0 ? std::optional(key.frames[f]) : std::nullopt);
    }
  }
  for (const dsp::EffectPtr& fx : plugins_) fx->process_block(frames, {});
}

bool InstrumentRack::update_builtin(std::size_t index, const model::EffectKind& kind,
                                    std::uint32_t sample_rate) noexcept {
  if (index >= builtin_.processors_.size() || !builtin_.processors_[index]) return false;
  return dsp::update_processor(*builtin_.processors_[index], kind, sample_rate);
}

}  // namespace quorindel::audio
