#include "audio/plugin_rack.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "core/boundary_failure.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/instrument_sources.hpp"

namespace quorindel::audio {

// [SECTION] gate ---------------------------------------------------------------------

void process_clap_editor_suspend(plugins::ClapEditorGate& gate, ClapInstrumentInstances& instances) {
  const std::optional<std::uint64_t> id = gate.active_suspend();
  if (!id) return;
  const auto it = instances.find(*id);
  if (it == instances.end()) {
    gate.mark_dropped();
    return;
  }
  // Only the sole holder of an active instance may take it down; otherwise
  // the mixer still plays it and the request waits for a later pass.
  if (!it->second.teardown()) return;
  plugins::ClapInstanceKeepalive keep = std::move(it->second);
  instances.erase(it);
  gate.mark_dropped();
  keep.release();
}

bool push_plugin_processor_reload(TransportCommandProducer& producer) {
  return producer.push_blocking(TransportCommand::reload(ReloadScope::kChannels | ReloadScope::kPlugins));
}

// [SECTION] jobs ----------------------------------------------------------------------

struct PluginRackReload::RackBuild {
  plugins::PluginRackTarget target;
  RackKey key;
  std::vector<model::HostedPlugin> records;
};

struct PluginRackReload::GeneratorBuild {
  std::uint64_t instrument = 0;
  bool open = false;                               // editor open: none, keep the instance
  std::optional<model::HostedPlugin> record;       // none: no plug-in instrument
  std::optional<model::PluginDescriptor> entry;    // none: not in the catalogue
};

struct PluginRackReload::Job {
  model::PluginManagerState manager;   // the catalogue entries the builds name
  std::vector<RackBuild> racks;
  std::vector<GeneratorBuild> generators;
  std::vector<RackKey> gone_racks;               // racks no longer in the document
  std::vector<std::uint64_t> gone_generators;    // instruments no longer in the document
};

namespace {

using RackKey = PluginRackReload::RackKey;

RackKey key_of(const plugins::PluginRackTarget& target) { return {target.tag(), target.payload()}; }

plugins::PluginRackTarget target_of(RackKey key) {
  using T = plugins::PluginRackTarget;
  switch (key.first) {
    case 0: return T::Instrument{key.second};
    case 1: return T::InstrumentSource{key.second};
    case 2: return T::Master{};
    case 3: return T::Send{key.second};
    default: return T::Bus{key.second};
  }
}

constexpr std::uint8_t kSourceTag = 1;

// What a plug-in is built from: a change in any of these needs a new
// instance. Parameter values are not among them: a live edit (insert row,
// parameter window, the plug-in's own editor) sends the value to the running
// plug-in before it writes it into the slot, and a reload sends the values
// that changed otherwise (undo, a preset) to it (send_changed_params). Nor is
// the dry/wet mix (the running adapters follow the registry's mix cells) or
// the native-editor preference, which builds nothing.
auto build_fields(const model::HostedPlugin& h) { return std::tie(h.descriptor_id, h.state, h.enabled, h.bypass); }

bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// True when the two lists build the same plug-ins (build_fields).
bool same_but_live(const std::vector<model::HostedPlugin>& built, const std::vector<model::HostedPlugin>& now) {
  if (built.size() != now.size()) return false;
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (build_fields(built[i]) != build_fields(now[i])) return false;
  }
  return true;
}

// A plug-in instrument builds the same when its record does (build_fields;
// its mix too, as it always has).
bool same_but_live(const std::optional<model::HostedPlugin>& built, const std::optional<model::HostedPlugin>& now) {
  if (built.has_value() != now.has_value()) return false;
  if (!built) return true;
  return build_fields(*built) == build_fields(*now) && same_number(built->mix, now->mix);
}

PluginRackReload::GivenParams given_params(const model::HostedPlugin& record) {
  PluginRackReload::GivenParams out;
  out.reserve(record.params.size());
  for (const model::PluginParamSnapshot& p : record.params) out.emplace_back(p.id, p.normalized);
  return out;
}

// The slot's values that differ from what its running plug-in was last
// given go to it through the control registry, and become what it was given.
// Allocates only when a value differs.
void send_changed_params(plugins::PluginControlRegistry* controls, const plugins::PluginSlotKey& key,
                         const model::HostedPlugin& record, PluginRackReload::GivenParams& given) {
  const std::vector<model::PluginParamSnapshot>& now = record.params;
  bool same = given.size() == now.size();
  for (std::size_t i = 0; same && i < now.size(); ++i) {
    same = given[i].first == now[i].id && same_number(given[i].second, now[i].normalized);
  }
  if (same) return;
  for (const model::PluginParamSnapshot& p : now) {
    const auto was = std::find_if(given.begin(), given.end(), [&](const auto& g) { return g.first == p.id; });
    if (was != given.end() && same_number(was->second, p.normalized)) continue;
    if (controls != nullptr) controls->set_parameter(key, p.id, p.normalized);
  }
  given = given_params(record);
}

// True when the catalogue's entry for `id` is the one a build used (both
// absent counts as the same).
bool same_entry(const std::optional<model::PluginDescriptor>& built, const model::PluginManagerState& catalogue,
                const std::string& id) {
  const std::optional<model::PluginDescriptor> now = plugins::slot_descriptor(catalogue.descriptors, id);
  return now ? built.has_value() && *built == *now : !built.has_value();
}

// The records of the rack `target` names in the document; none when its owner
// (an instrument, a send, a bus) is gone. InstrumentSource keys name no rack.
const std::vector<model::HostedPlugin>* rack_records(const model::SequencerState& document,
                                                     const plugins::PluginRackTarget& target) {
  using T = plugins::PluginRackTarget;
  if (const auto* i = std::get_if<T::Instrument>(&target)) {
    const model::Instrument* instrument = document.instrument_by_id(i->id);
    return instrument != nullptr ? &instrument->plugin_inserts : nullptr;
  }
  if (std::holds_alternative<T::Master>(target)) return &document.master_plugin_inserts;
  if (const auto* s = std::get_if<T::Send>(&target)) {
    return s->index < document.send_plugin_inserts.size() ? &document.send_plugin_inserts[s->index] : nullptr;
  }
  if (const auto* b = std::get_if<T::Bus>(&target)) {
    for (const model::Bus& bus : document.buses) {
      if (bus.id == b->id) return &bus.plugin_inserts;
    }
  }
  return nullptr;
}

void add_entry(model::PluginManagerState& manager, const std::optional<model::PluginDescriptor>& entry) {
  if (!entry) return;
  if (plugins::find_descriptor(manager.descriptors, entry->id) != nullptr) return;
  manager.descriptors.push_back(*entry);
}

AudioCommand processors_command(const plugins::PluginRackTarget& target, std::vector<dsp::EffectPtr> processors) {
  using T = plugins::PluginRackTarget;
  if (const auto* i = std::get_if<T::Instrument>(&target)) {
    return AudioCommand::SetInstrumentPluginProcessors{i->id, std::move(processors)};
  }
  if (const auto* s = std::get_if<T::Send>(&target)) {
    return AudioCommand::SetSendPluginProcessors{s->index, std::move(processors)};
  }
  if (const auto* b = std::get_if<T::Bus>(&target)) {
    return AudioCommand::SetBusPluginProcessors{b->id, std::move(processors)};
  }
  return AudioCommand::SetMasterPluginProcessors{std::move(processors)};
}

}  // namespace

// [SECTION] rack reload --------------------------------------------------------------

PluginRackReload::PluginRackReload(PluginRackHandles handles) : h_(std::move(handles)) {
  // In the background an instance that comes back wakes the builder; in the
  // foreground the reloads and the scheduler passes serve it.
  std::function<void()> wake;
  if (h_.background) wake = [this] { nudge(); };
  home_ = plugins::ClapInstanceHome::create(std::move(wake));
  if (h_.background) {
    if (h_.gate) h_.gate->set_waker([this] { nudge(); });
    worker_ = std::thread([this] { worker_loop(); });
  }
}

PluginRackReload::~PluginRackReload() { shutdown(); }

void PluginRackReload::nudge() {
  {
    std::lock_guard lock(mutex_);
    nudged_ = true;
  }
  wake_.notify_all();
}

void PluginRackReload::release_everything() noexcept {
  keepalives_.clear();
  instances_.clear();
  home_->close();
}

void PluginRackReload::shutdown() {
  if (h_.gate && h_.background) h_.gate->set_waker(nullptr);
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) {
    worker_.join();   // the builder released everything on its own thread
  } else {
    release_everything();
  }
}

void PluginRackReload::copy_open_set(std::vector<std::uint64_t>& out) {
  if (h_.open_set) {
    h_.open_set->copy_into(out);
  } else {
    out.clear();
  }
}

void PluginRackReload::process_suspend() {
  if (h_.background) return;
  serve_gate();
  home_->serve();
  home_->attend();
}

void PluginRackReload::serve_gate() {
  if (!h_.gate) return;
  // A build of the requested instrument still waiting in the queue would
  // start an instance beside the editor's: the request waits until that
  // build ran (its source is withheld at the push while the editor opens).
  if (const std::optional<std::uint64_t> id = h_.gate->active_suspend(); id && generator_build_queued(*id)) return;
  process_clap_editor_suspend(*h_.gate, instances_);
}

bool PluginRackReload::generator_build_queued(std::uint64_t instrument) const {
  std::lock_guard lock(mutex_);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& job) {
    return std::any_of(job->generators.begin(), job->generators.end(), [&](const GeneratorBuild& g) {
      return g.instrument == instrument && !g.open && g.record.has_value();
    });
  });
}

void PluginRackReload::publish_built_view() {
  auto view = std::make_shared<BuiltView>();
  for (const auto& [key, built] : racks_built_) view->racks.emplace_hint(view->racks.end(), key, built.signature);
  view->generators = generators_built_;
  built_view_.store(std::move(view));
}

void PluginRackReload::invalidate(RackKey key) {
  if (key.first == kSourceTag) {
    generators_built_.erase(key.second);
  } else {
    racks_built_.erase(key);
  }
}

bool PluginRackReload::builds_the_same(const RackSignature& built, const std::vector<model::HostedPlugin>& records,
                                       const model::PluginManagerState& catalogue) {
  if (built.probe != catalogue.use_subprocess_probe || !same_but_live(built.records, records)) return false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!same_entry(built.entries[i], catalogue, records[i].descriptor_id)) return false;
  }
  return true;
}

bool PluginRackReload::builds_the_same(const GeneratorSignature& built, const std::optional<model::HostedPlugin>& record,
                                       const model::PluginManagerState& catalogue) {
  if (built.probe != catalogue.use_subprocess_probe || !same_but_live(built.record, record)) return false;
  return record ? same_entry(built.entry, catalogue, record->descriptor_id) : !built.entry.has_value();
}

std::vector<plugins::PluginEditorTarget> PluginRackReload::replaced_by_next_build(
    const model::SequencerState& document, std::span<const plugins::PluginEditorTarget> targets) const {
  if (rebuild_all_.load()) return {targets.begin(), targets.end()};
  const std::shared_ptr<const BuiltView> built = built_view_.load();
  const std::shared_ptr<const std::vector<RackKey>> refused = refused_view_.load();
  if (h_.while_querying) h_.while_querying();
  auto was_refused = [&](RackKey key) {
    return refused != nullptr && std::find(refused->begin(), refused->end(), key) != refused->end();
  };
  std::vector<plugins::PluginEditorTarget> out;
  const model::PluginManagerState& catalogue = document.plugin_manager;
  for (const plugins::PluginEditorTarget& target : targets) {
    bool replaced = true;   // a slot or an instrument that is gone (or never built) counts as replaced
    if (const auto id = target.generator_instrument()) {
      const model::Instrument* instrument = document.instrument_by_id(*id);
      if (instrument != nullptr && built != nullptr) {
        const auto it = built->generators.find(*id);
        if (it != built->generators.end()) {
          replaced = !builds_the_same(*it->second, instrument->plugin_instrument, catalogue) ||
                     was_refused(RackKey{kSourceTag, *id});
        }
      }
    } else if (const auto* slot = target.slot()) {
      const RackKey key = key_of(slot->key.target);
      const std::vector<model::HostedPlugin>* records = rack_records(document, slot->key.target);
      if (records != nullptr && built != nullptr) {
        const auto it = built->racks.find(key);
        if (it != built->racks.end()) {
          replaced = !builds_the_same(*it->second, *records, catalogue) || was_refused(key);
        }
      }
    }
    if (replaced) out.push_back(target);
  }
  return out;
}

void PluginRackReload::hold_builds(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  wake_.notify_all();
}

std::size_t PluginRackReload::queued_builds() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void PluginRackReload::rebuild_everything() {
  // This thread holds no document lock here, so it only leaves word for the
  // next reload (which the UI's query reads too).
  rebuild_all_.store(true);
}

void PluginRackReload::reload(const model::SequencerState& document, const SchedulerSnapshot& snapshot,
                              ReloadContext& context) {
  // Whether what was built changed in more than mixes: the UI's view is
  // published anew only then, so a reload that builds nothing allocates
  // nothing for it.
  bool changed = false;
  if (rebuild_all_.exchange(false)) {
    racks_built_.clear();
    generators_built_.clear();
    changed = true;
  }
  {
    std::lock_guard lock(mutex_);
    if (!audio_) audio_.emplace(*context.audio);
    changed = changed || !invalidated_.empty();
    for (const RackKey& key : invalidated_) invalidate(key);
    invalidated_.clear();
    refused_view_.store(nullptr);
  }
  if (h_.open_set) {
    h_.open_set->take_dropped_sources(dropped_scratch_);
    changed = changed || !dropped_scratch_.empty();
    for (const std::uint64_t id : dropped_scratch_) generators_built_.erase(id);
  }
  const model::PluginManagerState& catalogue = document.plugin_manager;
  const bool probe = catalogue.use_subprocess_probe;
  auto job = std::make_unique<Job>();
  job->manager.use_subprocess_probe = probe;
  job->manager.prefer_native_editor_default = catalogue.prefer_native_editor_default;

  // Compared in place; records are copied only for what changed.
  std::set<RackKey> present;
  auto consider_rack = [&](const plugins::PluginRackTarget& target, const std::vector<model::HostedPlugin>& records) {
    const RackKey key = key_of(target);
    present.insert(key);
    const auto it = racks_built_.find(key);
    if (it == racks_built_.end()) {
      if (records.empty()) return;   // never built and nothing in it: nothing to send
    } else if (builds_the_same(*it->second.signature, records, catalogue)) {
      // A new mix or parameter value reaches the running plug-ins without a
      // rebuild.
      for (std::size_t i = 0; i < records.size(); ++i) {
        send_changed_params(h_.controls.get(), plugins::PluginSlotKey{target, i}, records[i], it->second.params[i]);
        if (it->second.mixes[i] == records[i].mix) continue;
        if (h_.controls) h_.controls->set_mix(plugins::PluginSlotKey{target, i}, records[i].mix);
        it->second.mixes[i] = records[i].mix;
      }
      return;
    }
    auto sig = std::make_shared<RackSignature>(RackSignature{records, {}, probe});
    sig->entries.reserve(records.size());
    for (const auto& r : records) sig->entries.push_back(plugins::slot_descriptor(catalogue.descriptors, r.descriptor_id));
    for (const auto& e : sig->entries) add_entry(job->manager, e);
    job->racks.push_back({target, key, records});
    RackBuilt& built = racks_built_[key];
    built.mixes.clear();
    built.params.clear();
    for (const auto& r : records) {
      built.mixes.push_back(r.mix);
      built.params.push_back(given_params(r));
    }
    built.signature = std::move(sig);
  };

  std::set<std::uint64_t> instruments;
  for (const model::Instrument& instrument : snapshot.instruments) {
    consider_rack(plugins::PluginRackTarget::Instrument{instrument.id}, instrument.plugin_inserts);
    instruments.insert(instrument.id);
    const auto& open_ids = context.clap_editor_open;
    const bool open = std::find(open_ids.begin(), open_ids.end(), instrument.id) != open_ids.end();
    const auto& record = instrument.plugin_instrument;
    const auto it = generators_built_.find(instrument.id);
    const bool unchanged = it == generators_built_.end()
                               ? !record
                               : it->second->open == open && builds_the_same(*it->second, record, catalogue);
    // An instrument with an open editor gets none on every plug-in reload.
    if (unchanged && !open) {
      if (record) {
        const plugins::PluginSlotKey key{plugins::PluginRackTarget::InstrumentSource{instrument.id}, 0};
        send_changed_params(h_.controls.get(), key, *record, generator_params_[instrument.id]);
      }
      continue;
    }
    if (record) {
      generator_params_[instrument.id] = given_params(*record);
    } else {
      generator_params_.erase(instrument.id);
    }
    auto sig = std::make_shared<GeneratorSignature>(GeneratorSignature{record, std::nullopt, probe, open});
    if (record) sig->entry = plugins::slot_descriptor(catalogue.descriptors, record->descriptor_id);
    add_entry(job->manager, sig->entry);
    job->generators.push_back({instrument.id, open, sig->record, sig->entry});
    generators_built_[instrument.id] = std::move(sig);
  }
  consider_rack(plugins::PluginRackTarget::Master{}, document.master_plugin_inserts);
  for (std::size_t s = 0; s < document.send_plugin_inserts.size(); ++s) {
    consider_rack(plugins::PluginRackTarget::Send{s}, document.send_plugin_inserts[s]);
  }
  for (const model::Bus& bus : document.buses) consider_rack(plugins::PluginRackTarget::Bus{bus.id}, bus.plugin_inserts);

  for (auto it = racks_built_.begin(); it != racks_built_.end();) {
    if (present.contains(it->first)) {
      ++it;
    } else {
      job->gone_racks.push_back(it->first);
      it = racks_built_.erase(it);
    }
  }
  for (auto it = generators_built_.begin(); it != generators_built_.end();) {
    if (instruments.contains(it->first)) {
      ++it;
    } else {
      job->gone_generators.push_back(it->first);
      generator_params_.erase(it->first);
      it = generators_built_.erase(it);
    }
  }
  const bool nothing_to_build =
      job->racks.empty() && job->generators.empty() && job->gone_racks.empty() && job->gone_generators.empty();
  if (changed || !nothing_to_build) publish_built_view();
  if (nothing_to_build) return;
  if (!h_.background) {
    plugins::ClapInstanceHome::Scope here(home_);
    home_->serve();
    run_job(*job);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    supersede_queued(*job);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void PluginRackReload::supersede_queued(const Job& newer) {
  auto rebuilt = [&](RackKey key) {
    return std::any_of(newer.racks.begin(), newer.racks.end(), [&](const RackBuild& r) { return r.key == key; });
  };
  auto regenerated = [&](std::uint64_t id) {
    return std::any_of(newer.generators.begin(), newer.generators.end(),
                       [&](const GeneratorBuild& g) { return g.instrument == id; });
  };
  for (std::unique_ptr<Job>& queued : jobs_) {
    std::erase_if(queued->racks, [&](const RackBuild& r) { return rebuilt(r.key); });
    std::erase_if(queued->generators, [&](const GeneratorBuild& g) { return regenerated(g.instrument); });
  }
  std::erase_if(jobs_, [](const std::unique_ptr<Job>& j) {
    return j->racks.empty() && j->generators.empty() && j->gone_racks.empty() && j->gone_generators.empty();
  });
}

bool PluginRackReload::push(AudioCommand command) {
  auto locked = audio_->lock();
  return locked->push(std::move(command));
}

PluginRackReload::SourcePush PluginRackReload::push_source(std::uint64_t instrument,
                                                           plugins::PluginInstrumentSourcePtr& source) {
  // Checked under the producer lock: the UI adds the id to the open set
  // before it sends its own SetPluginInstrumentProcessor (id, none) through
  // this lock, so a source either goes out before that none or not at all.
  auto locked = audio_->lock();
  if (h_.open_set && h_.open_set->contains(instrument)) return SourcePush::Withheld;
  return locked->push(AudioCommand::SetPluginInstrumentProcessor{instrument, std::move(source)}) ? SourcePush::Sent
                                                                                                : SourcePush::Refused;
}

void PluginRackReload::run_job(Job& job) {
  auto refused = [&](RackKey key) {
    std::lock_guard lock(mutex_);
    invalidated_.push_back(key);
    refused_view_.store(std::make_shared<const std::vector<RackKey>>(invalidated_));
  };

  // Racks and plug-in instruments that left the document stop playing: the
  // mixer gets an empty list or no source (and retires what it held, so the
  // instances are destroyed off the audio thread), and a later instrument
  // that takes the same id starts clean.
  for (const RackKey& key : job.gone_racks) {
    const plugins::PluginRackTarget target = target_of(key);
    if (h_.controls) h_.controls->clear_target(target);
    if (h_.load_errors) h_.load_errors->clear_target(target);
    if (push(processors_command(target, {}))) {
      keepalives_.erase(key);
    } else {
      refused(key);
    }
  }
  for (const std::uint64_t id : job.gone_generators) {
    if (h_.controls) h_.controls->clear_target(plugins::PluginRackTarget::InstrumentSource{id});
    if (h_.load_errors) h_.load_errors->clear_instrument_error(id);
    if (push(AudioCommand::SetPluginInstrumentProcessor{id, nullptr})) {
      instances_.erase(id);
    } else {
      refused(RackKey{kSourceTag, id});
    }
  }

  for (RackBuild& rack : job.racks) {
    if (h_.controls) h_.controls->clear_target(rack.target);
    if (h_.load_errors) h_.load_errors->clear_target(rack.target);
    plugins::EffectChain chain = plugins::build_effect_chain(rack.records, job.manager, rack.target, h_.controls,
                                                             h_.load_errors, h_.transport, h_.probe);
    if (push(processors_command(rack.target, std::move(chain.processors)))) {
      // The old chain's instances stay alive in the mixer until it drops them.
      keepalives_[rack.key] = std::move(chain.keepalives);
    } else {
      refused(rack.key);
    }
  }

  for (GeneratorBuild& g : job.generators) {
    const plugins::PluginRackTarget source = plugins::PluginRackTarget::InstrumentSource{g.instrument};
    const RackKey key{kSourceTag, g.instrument};
    if (h_.controls) h_.controls->clear_target(source);
    if (h_.load_errors) h_.load_errors->clear_instrument_error(g.instrument);
    if (g.open || !g.record) {
      if (!g.open) instances_.erase(g.instrument);
      if (!push(AudioCommand::SetPluginInstrumentProcessor{g.instrument, nullptr})) refused(key);
      continue;
    }
    // One active instance at a time: the old one goes before the new loads.
    instances_.erase(g.instrument);
    if (!g.entry) {
      if (h_.load_errors) {
        h_.load_errors->set_instrument_error(g.instrument,
                                             fmt::format("Instrument plugin descriptor not found: {}",
                                                         g.record->descriptor_id));
      }
      if (!push(AudioCommand::SetPluginInstrumentProcessor{g.instrument, nullptr})) refused(key);
      continue;
    }
    std::optional<plugins::BuiltPluginInstrument> built = plugins::build_plugin_instrument(
        *g.record, *g.entry, g.instrument, h_.controls, h_.transport, job.manager.use_subprocess_probe, h_.load_errors,
        h_.probe);
    if (built) {
      const SourcePush pushed = push_source(g.instrument, built->source);
      if (pushed == SourcePush::Withheld) {
        // The instrument's editor was asked for while this built: the editor
        // runs the plug-in now, and closing it builds the source again.
        built->source.reset();
        if (built->keepalive) built->keepalive->release();
        continue;
      }
      if (built->keepalive) instances_[g.instrument] = std::move(*built->keepalive);
      if (pushed == SourcePush::Refused) refused(key);
      continue;
    }
    // A disabled record simply has no source; a failed load says why.
    if (g.record->enabled && h_.load_errors && !h_.load_errors->instrument_error(g.instrument)) {
      h_.load_errors->set_instrument_error(
          g.instrument, fmt::format("Failed to load instrument: {} ({})", model::display_name(*g.entry), g.entry->path));
    }
    if (!push(AudioCommand::SetPluginInstrumentProcessor{g.instrument, nullptr})) refused(key);
  }
}

void PluginRackReload::worker_loop() {
  // Every instance built here has this thread as its main thread, and comes
  // back here to be destroyed.
  plugins::ClapInstanceHome::Scope here(home_);
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      auto work = [&] {
        return stop_ || nudged_ || home_->pending() || home_->asked() || (!held_ && !jobs_.empty());
      };
      // Asleep until there is work. While an editor waits for its
      // instrument's instance, which the mixer may still hold, the gate is
      // looked at again every few milliseconds; while instances live, their
      // main-thread work (an audio-thread request, a timer) every
      // kAttendPeriod.
      if (h_.gate && h_.gate->active_suspend()) {
        wake_.wait_for(lock, std::chrono::milliseconds(2), work);
      } else if (home_->attending()) {
        wake_.wait_for(lock, plugins::ClapInstanceHome::kAttendPeriod, work);
      } else {
        wake_.wait(lock, work);
      }
      nudged_ = false;
      if (stop_) break;
      if (!held_ && !jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
      }
    }
    try {
      home_->serve();
      if (job) run_job(*job);
      serve_gate();
      home_->serve();
      home_->attend();
    } catch (const std::exception& e) {
      core::report_boundary_failure("plug-in rack", e.what());
    } catch (...) {
      core::report_boundary_failure("plug-in rack", "unknown failure");
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      ++gate_rounds_;
    }
    idle_.notify_all();
  }
  // Shut down: queued builds are dropped, and every instance this thread
  // holds, or that comes back to it, is destroyed here.
  {
    std::lock_guard lock(mutex_);
    jobs_.clear();
  }
  release_everything();
  idle_.notify_all();
}

void PluginRackReload::wait_idle() {
  if (!h_.background) return;
  std::unique_lock lock(mutex_);
  const std::uint64_t seen = gate_rounds_;
  nudged_ = true;
  wake_.notify_all();
  idle_.wait(lock, [&] { return stop_ || (jobs_.empty() && !busy_ && gate_rounds_ > seen); });
}

std::vector<std::uint64_t> PluginRackReload::clap_instrument_ids() const {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, keep] : instances_) ids.push_back(id);
  return ids;
}

std::size_t PluginRackReload::clap_keepalive_count() const {
  std::size_t n = 0;
  for (const auto& [key, list] : keepalives_) n += list.size();
  return n;
}

}  // namespace quorindel::audio
