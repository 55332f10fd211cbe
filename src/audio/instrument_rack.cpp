#include "audio/instrument_rack.hpp"

#include <stdexcept>
#include <utility>

#include "dsp/processor_factory.hpp"

namespace quorindel::audio {

std::optional<dsp::StereoFrame> resolve_sidechain(const model::SidechainSource& source,
                                                  const SidechainInputs& inputs) noexcept {
  if (const auto* i = std::get_if<model::SidechainSource::Instrument>(&source)) return inputs.instrument_input(i->id);
  if (const auto* b = std::get_if<model::SidechainSource::Bus>(&source)) return inputs.bus_input(b->id);
  if (std::holds_alternative<model::SidechainSource::Master>(source)) return inputs.master_input();
  return std::nullopt;
}

std::vector<dsp::EffectPtr> InstrumentRack::rebuild_effects(std::span<const model::EffectModel> models,
                                                            std::uint32_t sample_rate, const model::Tuning& tuning) {
  std::vector<dsp::EffectPtr> replaced = std::exchange(builtin_, {});
  sidechain_sources_.clear();
  builtin_.reserve(models.size());
  sidechain_sources_.reserve(models.size());
  for (const model::EffectModel& m : models) {
    if (!m.enabled) continue;
    builtin_.push_back(dsp::make_processor(m.kind, sample_rate, tuning));
    sidechain_sources_.push_back(m.sidechain_source);
  }
  return replaced;
}

std::vector<dsp::EffectPtr> InstrumentRack::set_builtin_processors(
    std::vector<dsp::EffectPtr> processors, std::vector<model::SidechainSource> sidechain_sources) {
  if (processors.size() != sidechain_sources.size()) {
    throw std::invalid_argument("InstrumentRack::set_builtin_processors: pass one side-chain source per processor");
  }
  for (const dsp::EffectPtr& p : processors) {
    if (!p) throw std::invalid_argument("InstrumentRack::set_builtin_processors: a processor is null");
  }
  builtin_.swap(processors);
  sidechain_sources_ = std::move(sidechain_sources);
  return processors;
}

std::vector<dsp::EffectPtr> InstrumentRack::set_plugin_processors(std::vector<dsp::EffectPtr> processors) {
  std::erase(processors, nullptr);
  plugins_.swap(processors);
  return processors;
}

dsp::StereoFrame InstrumentRack::process_with_sources(dsp::StereoFrame frame, const SidechainInputs& inputs) {
  for (std::size_t i = 0; i < builtin_.size(); ++i) {
    const model::SidechainSource& source = sidechain_sources_[i];
    const std::optional<dsp::StereoFrame> sc =
        source.is_none() ? std::nullopt : resolve_sidechain(source, inputs);
    frame = builtin_[i]->process(frame, sc);
  }
  for (const dsp::EffectPtr& fx : plugins_) frame = fx->process(frame, std::nullopt);
  return frame;
}

bool InstrumentRack::update_builtin(std::size_t index, const model::EffectKind& kind,
                                    std::uint32_t sample_rate) noexcept {
  if (index >= builtin_.size() || !builtin_[index]) return false;
  return dsp::update_processor(*builtin_[index], kind, sample_rate);
}

}  // namespace quorindel::audio
