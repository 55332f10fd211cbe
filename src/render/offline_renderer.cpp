// [SECTION] length and output stage
// [SECTION] the private engine
// [SECTION] automation
// [SECTION] the pass

#include "render/offline_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "audio/clip_layer.hpp"
#include "audio/mixer.hpp"
#include "audio/command_dispatch.hpp"
#include "core/numeric.hpp"
#include "plugins/effect_adapters.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/instrument_sources.hpp"
#include "render/arrangement_end.hpp"
#include "render/detail/wav_writer.hpp"
#include "render/note_events.hpp"

namespace quorindel::render {

// [SECTION] length and output stage ------------------------------------------------

namespace {

constexpr double kTailMixThreshold = 0.01;

double chain_tail_seconds(const model::EffectChain& chain) noexcept {
  double tail = 0.0;
  for (const auto& slot : chain) {
    if (!slot.enabled) continue;
    if (const auto* d = std::get_if<model::EffectKind::Delay>(&slot.kind)) {
      if (static_cast<double>(d->mix) > kTailMixThreshold) tail = std::fmax(tail, static_cast<double>(d->delay_ms) / 1000.0);
    } else if (const auto* r = std::get_if<model::EffectKind::Reverb>(&slot.kind)) {
      if (static_cast<double>(r->mix) > kTailMixThreshold) {
        tail = std::fmax(tail, static_cast<double>(r->room_size) * 2.5 + 0.5);
      }
    }
  }
  return tail;
}

float render_bpm(const model::SequencerState& doc) noexcept { return std::fmax(doc.bpm, 1.0f); }

std::uint32_t render_beats_per_bar(const model::SequencerState& doc) noexcept {
  return std::max<std::uint32_t>(doc.project.time_signature.beats_per_bar, 1);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

}  // namespace

double effect_tail_seconds(const model::SequencerState& doc) noexcept {
  double tail = 0.0;
  for (const auto& inst : doc.instruments) tail = std::fmax(tail, chain_tail_seconds(inst.effects));
  tail = std::fmax(tail, chain_tail_seconds(doc.master_effects));
  for (const auto& chain : doc.send_effects) tail = std::fmax(tail, chain_tail_seconds(chain));
  for (const auto& bus : doc.buses) tail = std::fmax(tail, chain_tail_seconds(bus.effects));
  return tail;
}

core::Result<RenderLength> render_length(const model::SequencerState& doc, const audio::SampleLibrary& library,
                                         float tail_seconds) {
  RenderLength len;
  const float bpm = render_bpm(doc);
  len.samples_per_beat = audio::samples_per_beat(bpm, kRenderSampleRate);
  len.end_beat = playlist_end_beat(doc.playlist.clips, doc.patterns, doc.playlist.audio_clips, library.samples(), bpm);
  if (!(len.end_beat > 0.0)) return core::Failure{kEmptyPlaylistText};
  const auto user_tail = core::sat_cast<std::uint64_t>(
      std::round(static_cast<double>(std::fmax(tail_seconds, 0.0f)) * kRenderSampleRate));
  const auto effect_tail = core::sat_cast<std::uint64_t>(std::round(effect_tail_seconds(doc) * kRenderSampleRate));
  len.tail_frames = std::max({user_tail, effect_tail, kMinTailFrames});
  len.end_frames = core::sat_cast<std::uint64_t>(std::ceil(len.end_beat * len.samples_per_beat));
  len.total_frames = saturating_add(len.end_frames, len.tail_frames);
  if (len.total_frames > kMaxRenderFrames) return core::Failure{kTooLongText};
  return len;
}

std::int16_t output_sample(float x, bool apply_limiter) noexcept {
  float y = 0.0f;
  if (apply_limiter) {
    y = std::clamp(x / (1.0f + 1.5f * std::fabs(x)), -0.99f, 0.99f);
  } else {
    y = std::clamp(x, -1.0f, 1.0f);
  }
  if (std::isnan(y)) y = 0.0f;
  return core::sat_cast<std::int16_t>(std::trunc(y * 32767.0f));
}

std::string render_phase_text(RenderPass pass) {
  if (pass.count > 1) return fmt::format("Rendering stem {}/{}", pass.index + 1, pass.count);
  return "Rendering mixdown";
}

// [SECTION] the private engine -----------------------------------------------------

namespace {

// The plug-in instances of a render, loaded once by load_plugins, and the
// mixer of the pass being rendered: begin_pass builds a fresh mixer from the
// document (built-in processors, channels, flags) and lends it the plug-ins;
// end_pass takes them back. Passes after the first start from plug-ins
// settled on silence (all notes off, run until quiet), so every pass of a
// job plays as if its plug-ins had just been loaded.
class RenderEngine {
 public:
  RenderEngine(const model::SequencerState& doc, RenderStage stage, float bpm)
      : doc_(doc),
        stage_(stage),
        bpm_(bpm),
        controls_(plugins::PluginControlRegistry::create()),
        errors_(plugins::PluginLoadErrorRegistry::create()),
        transport_(plugins::PluginTransportState::create(kRenderSampleRate)) {
    transport_->publish(bpm, 0, true, render_beats_per_bar(doc));
    flags_.resize(doc.instruments.size());
  }

  // Builds the pass's mixer with `solo` as the only instrument heard (none:
  // the whole mix) and installs the loaded plug-ins in it.
  void begin_pass(std::optional<std::uint64_t> solo) {
    if (used_) settle();
    used_ = true;
    mixer_.emplace(kRenderSampleRate);
    audio::Mixer& mixer = *mixer_;
    transport_->publish(bpm_, 0, true, render_beats_per_bar(doc_));
    mixer.set_transport_sync(transport_, controls_);
    for (std::size_t i = 0; i < doc_.instruments.size(); ++i) {
      const model::Instrument& inst = doc_.instruments[i];
      mixer.set_instrument_effects(inst.id, inst.effects, inst.tuning);
      Flags f;
      if (solo) {
        f.muted = inst.is_muted || inst.id != *solo;
        f.solo = inst.id == *solo;
      } else {
        f.muted = inst.is_muted || inst.is_frozen;
      }
      flags_[i] = f;
      push_channel(i, inst.volume);
      mixer.set_bus_routing(inst.id, inst.output_bus);
    }
    mixer.set_global_tuning(doc_.tuning);
    if (stage_ == RenderStage::Master) {
      mixer.set_master_volume(doc_.master_volume);
      mixer.set_master_effects(doc_.master_effects);
    }
    for (std::uint64_t s = 0; s < model::kSendCount; ++s) mixer.set_send_effects(s, doc_.send_effects[s]);
    for (const auto& bus : doc_.buses) {
      mixer.set_bus_effects(bus.id, bus.effects);
      mixer.set_bus_channel(bus.id, bus.volume, bus.pan);
    }
    for (LoadedSource& s : sources_) mixer.set_plugin_instrument_processor(s.instrument, std::move(s.source));
    for (LoadedRack& rack : racks_) {
      std::visit(
          [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, plugins::PluginRackTarget::Instrument>) {
              mixer.set_instrument_plugin_processors(t.id, std::move(rack.processors));
            } else if constexpr (std::is_same_v<T, plugins::PluginRackTarget::Bus>) {
              mixer.set_bus_plugin_processors(t.id, std::move(rack.processors));
            } else if constexpr (std::is_same_v<T, plugins::PluginRackTarget::Send>) {
              mixer.set_send_plugin_processors(t.index, std::move(rack.processors));
            } else if constexpr (std::is_same_v<T, plugins::PluginRackTarget::Master>) {
              mixer.set_master_plugin_processors(std::move(rack.processors));
            }
          },
          static_cast<const plugins::PluginRackTargetVariant&>(rack.target));
    }
  }

  // Takes the plug-ins back from the pass's mixer, which goes.
  void end_pass() {
    audio::Mixer& mixer = *mixer_;
    for (LoadedSource& s : sources_) s.source = mixer.take_plugin_instrument_processor(s.instrument);
    for (LoadedRack& rack : racks_) {
      std::visit(
          [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, plugins::PluginRackTarget::Instrument>) {
              rack.processors = mixer.instrument_rack(t.id).set_plugin_processors({});
            } else if constexpr (std::is_same_v<T, plugins::PluginRackTarget::Bus>) {
              rack.processors = mixer.bus_rack(t.id).set_plugin_processors({});
            } else if constexpr (std::is_same_v<T, plugins::PluginRackTarget::Send>) {
              rack.processors = mixer.send_rack(t.index).set_plugin_processors({});
            } else if constexpr (std::is_same_v<T, plugins::PluginRackTarget::Master>) {
              rack.processors = mixer.master_rack().set_plugin_processors({});
            }
          },
          static_cast<const plugins::PluginRackTargetVariant&>(rack.target));
    }
    mixer_.reset();
  }

  // Loads every plug-in of the pass through `plugins`: the plug-in
  // instruments, then the instrument, bus, send and (at the master stage)
  // master inserts, one plug-in at a time, showing "Loading plug-ins…
  // {done}/{count}" (counting plug-ins, not racks) and giving up when the
  // progress asks to cancel.
  // Adds the labels of what could not be loaded to `left_out`. False when
  // cancelled.
  bool load_plugins(const RenderPlugins& plugins, BounceProgress* progress, std::vector<std::string>& left_out) {
    const RenderPluginContext context{doc_.plugin_manager, controls_, transport_, errors_};
    std::vector<Rack> racks;
    for (const auto& inst : doc_.instruments) {
      racks.push_back({plugins::PluginRackTarget::Instrument{inst.id}, inst.plugin_inserts});
    }
    for (const auto& bus : doc_.buses) racks.push_back({plugins::PluginRackTarget::Bus{bus.id}, bus.plugin_inserts});
    for (std::uint64_t s = 0; s < model::kSendCount; ++s) {
      racks.push_back({plugins::PluginRackTarget::Send{s}, doc_.send_plugin_inserts[s]});
    }
    if (stage_ == RenderStage::Master) racks.push_back({plugins::PluginRackTarget::Master{}, doc_.master_plugin_inserts});

    std::uint64_t count = 0;
    for (const auto& inst : doc_.instruments) count += inst.plugin_instrument && inst.plugin_instrument->enabled;
    for (const Rack& rack : racks) count += enabled_count(rack.slots);
    std::uint64_t done = 0;
    // Before each load: the phase text, and the cancel flag.
    const auto step = [&]() {
      if (progress == nullptr) return true;
      if (progress->is_cancel_requested()) return false;
      if (count > 0) progress->set_phase(fmt::format("Loading plug-ins… {}/{}", done, count));
      return true;
    };

    for (const auto& inst : doc_.instruments) {
      if (!inst.plugin_instrument || !inst.plugin_instrument->enabled) continue;
      if (!step()) return false;
      const model::HostedPlugin& slot = *inst.plugin_instrument;
      const std::optional<model::PluginDescriptor> descriptor =
          plugins::slot_descriptor(doc_.plugin_manager.descriptors, slot.descriptor_id);
      plugins::PluginInstrumentSourcePtr source;
      if (descriptor) source = plugins.build_instrument(slot, *descriptor, inst.id, context);
      if (source) {
        sources_.push_back({inst.id, std::move(source)});
      } else {
        note_left_out(left_out, slot);
      }
      ++done;
    }
    // One slot per call: the builder sees the rack with only that slot
    // enabled, so each keeps its key {target, index}.
    std::vector<model::HostedPlugin> one_slot;
    for (const Rack& rack : racks) {
      const std::uint64_t enabled = enabled_count(rack.slots);
      if (enabled == 0) continue;
      std::vector<dsp::EffectPtr> processors;
      for (std::size_t i = 0; i < rack.slots.size(); ++i) {
        if (!rack.slots[i].enabled) continue;
        if (!step()) return false;
        one_slot.assign(rack.slots.size(), disabled_slot());
        one_slot[i] = rack.slots[i];
        for (dsp::EffectPtr& p : plugins.build_inserts(one_slot, rack.target, context)) processors.push_back(std::move(p));
        ++done;
      }
      racks_.push_back({rack.target, std::move(processors)});
      for (std::size_t i = 0; i < rack.slots.size(); ++i) {
        if (rack.slots[i].enabled && errors_->slot_error({rack.target, i})) note_left_out(left_out, rack.slots[i]);
      }
    }
    return step();
  }

  // The channel of the instrument at `index` with `volume` and the pass's flags.
  void push_channel(std::size_t index, float volume) {
    const model::Instrument& inst = doc_.instruments[index];
    mixer_->set_instrument_channel(inst.id, audio::InstChannel{volume, inst.pan, inst.send_levels[model::kSendA],
                                                               inst.send_levels[model::kSendB], flags_[index].muted,
                                                               flags_[index].solo});
  }

  void set_plugin_parameter(const plugins::PluginSlotKey& slot, std::uint32_t param_id, double value) {
    audio::CommandContext context{controls_.get()};
    audio::apply_audio_command(*mixer_, audio::AudioCommand{audio::AudioCommand::SetPluginParameter{slot, param_id, value}},
                               context);
    // The dispatch only tries the registry, as on the audio thread; a render
    // thread may wait, so what it deferred is applied at once.
    controls_->apply_deferred_parameters();
  }

  audio::Mixer& mixer() noexcept { return *mixer_; }
  plugins::PluginTransportState& transport() noexcept { return *transport_; }

 private:
  struct Flags {
    bool muted = false;
    bool solo = false;
  };
  struct Rack {
    plugins::PluginRackTarget target;
    std::span<const model::HostedPlugin> slots;
  };
  struct LoadedRack {
    plugins::PluginRackTarget target;
    std::vector<dsp::EffectPtr> processors;  // empty while a pass has them
  };
  struct LoadedSource {
    std::uint64_t instrument = 0;
    plugins::PluginInstrumentSourcePtr source;  // null while a pass has it
  };

  // Ends every plug-in instrument's notes and runs the sources and each
  // rack's plug-ins on silence until all have stayed below -100 dBFS for
  // kSettleQuietFrames frames (at least kSettleMinFrames, at most
  // kPluginInsertTailFrames), so the next pass starts without the last one's
  // tails or held notes.
  void settle() {
    constexpr std::uint32_t kSettleMinFrames = 256;
    constexpr std::uint32_t kSettleQuietFrames = 256;
    const auto loud = [](dsp::StereoFrame f) { return std::fabs(f.left) >= 1e-5f || std::fabs(f.right) >= 1e-5f; };
    for (LoadedSource& s : sources_) s.source->all_notes_off();
    std::uint32_t quiet = 0;
    for (std::size_t frame = 0; frame < audio::kPluginInsertTailFrames; ++frame) {
      bool sounding = false;
      for (LoadedSource& s : sources_) sounding = loud(s.source->next_sample()) || sounding;
      for (LoadedRack& rack : racks_) {
        dsp::StereoFrame f;
        for (dsp::EffectPtr& p : rack.processors) f = p->process(f, std::nullopt);
        sounding = loud(f) || sounding;
      }
      quiet = sounding ? 0 : quiet + 1;
      if (frame >= kSettleMinFrames && quiet >= kSettleQuietFrames) return;
    }
  }
  static std::uint64_t enabled_count(std::span<const model::HostedPlugin> slots) noexcept {
    return static_cast<std::uint64_t>(
        std::count_if(slots.begin(), slots.end(), [](const model::HostedPlugin& p) { return p.enabled; }));
  }
  static model::HostedPlugin disabled_slot() {
    model::HostedPlugin slot;
    slot.enabled = false;
    return slot;
  }
  static void note_left_out(std::vector<std::string>& left_out, const model::HostedPlugin& slot) {
    std::string label = plugins::plugin_slot_label(slot);
    if (std::find(left_out.begin(), left_out.end(), label) == left_out.end()) left_out.push_back(std::move(label));
  }

  const model::SequencerState& doc_;
  RenderStage stage_;
  float bpm_;
  plugins::SharedPluginControlRegistry controls_;
  plugins::SharedPluginLoadErrorRegistry errors_;
  plugins::SharedPluginTransportState transport_;
  std::vector<LoadedRack> racks_;
  std::vector<LoadedSource> sources_;
  std::optional<audio::Mixer> mixer_;  // the pass's, between begin_pass and end_pass
  std::vector<Flags> flags_;  // by instrument index
  bool used_ = false;         // a pass has run
};

// [SECTION] automation -------------------------------------------------------------

// Pattern and playlist automation, evaluated as live playback does: at every
// 256th frame each clip whose pattern automates its instrument sets the
// instrument's volume (effects at every 1024th frame), then the playlist lanes
// set the master volume, instrument volumes and plug-in parameters.
class AutomationFeed {
 public:
  AutomationFeed(const model::SequencerState& doc, double samples_per_beat, RenderStage stage)
      : doc_(doc), samples_per_beat_(samples_per_beat), master_lane_(stage == RenderStage::Master) {
    for (const auto& clip : doc.playlist.clips) {
      const model::Pattern* pattern = doc.pattern_by_id(clip.pattern_id);
      if (pattern == nullptr || !pattern->instrument_id) continue;
      const auto& a = pattern->automation;
      if (a.volume.points.empty() && a.fx_param.points.empty()) continue;
      const auto index = model::instrument_index_by_id(doc.instruments, *pattern->instrument_id);
      if (!index) continue;
      clips_.push_back({&clip, pattern, *index});
    }
    last_effects_.resize(doc.instruments.size());
    for (std::size_t i = 0; i < doc.instruments.size(); ++i) last_effects_[i] = doc.instruments[i].effects;
  }

  bool empty() const noexcept { return clips_.empty() && doc_.playlist.automation.lanes.empty(); }

  void apply(std::uint64_t frame, RenderEngine& engine) {
    const double beat = static_cast<double>(frame) / samples_per_beat_;
    for (const AutomatedClip& c : clips_) {
      double local = beat - static_cast<double>(c.clip->start_beat);
      if (c.clip->repeat && c.clip->length_beats > 0.0f) local = std::fmod(local, static_cast<double>(c.clip->length_beats));
      if (!(local >= 0.0)) continue;
      const auto t = static_cast<float>(local);
      const model::Instrument& inst = doc_.instruments[c.instrument_index];
      engine.push_channel(c.instrument_index, c.pattern->automation.apply_volume(inst.volume, t));
      if (!c.pattern->automation.fx_param.points.empty() && frame % kEffectAutomationIntervalFrames == 0) {
        model::EffectChain chain = c.pattern->automation.automate_effects(inst.effects, t);
        if (chain != last_effects_[c.instrument_index]) {
          engine.mixer().set_instrument_effects(inst.id, chain, inst.tuning);
          last_effects_[c.instrument_index] = std::move(chain);
        }
      }
    }
    const model::PlaylistAutomation& lanes = doc_.playlist.automation;
    if (lanes.lanes.empty()) return;
    const auto t = static_cast<float>(beat);
    if (master_lane_ && lanes.has_master_lane()) engine.mixer().set_master_volume(lanes.master_volume_at(t, doc_.master_volume));
    for (std::size_t i = 0; i < doc_.instruments.size(); ++i) {
      const model::Instrument& inst = doc_.instruments[i];
      if (!lanes.affects_instrument(inst.id)) continue;
      engine.push_channel(i, lanes.instrument_volume_at(inst.id, t, inst.volume));
      for (std::size_t k = 0; k < inst.plugin_inserts.size(); ++k) {
        const auto& params = inst.plugin_inserts[k].params;
        if (params.empty()) continue;
        const auto v = lanes.plugin_param_at(inst.id, k, params.front().id, t);
        if (!v) continue;
        engine.set_plugin_parameter(plugins::PluginSlotKey{plugins::PluginRackTarget::Instrument{inst.id}, k},
                                    params.front().id, static_cast<double>(*v));
      }
    }
  }

 private:
  struct AutomatedClip {
    const model::PatternClip* clip;
    const model::Pattern* pattern;
    std::size_t instrument_index;
  };
  const model::SequencerState& doc_;
  double samples_per_beat_;
  bool master_lane_;  // the master volume lane applies (not before the master stage)
  std::vector<AutomatedClip> clips_;
  std::vector<model::EffectChain> last_effects_;  // what each instrument's rack was last built from
};

}  // namespace

// [SECTION] the pass ---------------------------------------------------------------

namespace {

// Sets the progress to the start of `pass`.
void start_progress(BounceProgress* progress, std::uint64_t total, RenderPass pass) {
  if (progress == nullptr) return;
  progress->total_frames.store(std::max<std::uint64_t>(saturating_mul(total, pass.count), 1), std::memory_order_relaxed);
  progress->done_frames.store(saturating_mul(total, pass.index), std::memory_order_relaxed);
  progress->set_phase(render_phase_text(pass));
}

// Loads the job's plug-ins into `engine`, naming what it left out; false
// when cancelled.
bool load_job_plugins(RenderEngine& engine, const RenderPlugins& plugins, BounceProgress* progress, RenderPass first) {
  std::vector<std::string> left_out;
  const bool loaded = engine.load_plugins(plugins, progress, left_out);
  if (progress != nullptr) {
    for (std::string& name : left_out) progress->add_left_out(std::move(name));
    progress->set_phase(render_phase_text(first));
  }
  return loaded;
}

// One pass through the engine's mixer (begin_pass done) into `path`.
BounceResult run_pass(const model::SequencerState& doc, const audio::SampleLibrary& library, const RenderLength& length,
                      RenderEngine& engine, const std::filesystem::path& path,
                      std::optional<std::uint64_t> solo_instrument, bool apply_limiter, BounceProgress* progress,
                      RenderPass pass, RenderStage stage) {
  const std::uint64_t total = length.total_frames;
  const std::uint64_t pass_base = saturating_mul(total, pass.index);
  start_progress(progress, total, pass);
  const float bpm = render_bpm(doc);
  const std::uint32_t beats_per_bar = render_beats_per_bar(doc);
  const auto samples = library.samples();
  NoteEventStream events(doc, length.samples_per_beat, total);
  AutomationFeed automation(doc, length.samples_per_beat, stage);
  if (stage == RenderStage::BeforeMaster) apply_limiter = false;
  audio::Mixer& mixer = engine.mixer();
  if (!solo_instrument) mixer.sync_playlist_clips(doc.playlist.audio_clips);
  // A note sounds at the output the mixer's compensated latency after it
  // starts (its plug-in inserts' delay, lined up across paths), a plug-in
  // instrument's note one block later still: the pass runs the longest of
  // these leads as lead-in frames first (not written; the clip layer plays
  // its part of them) and hands each note over its own lead earlier, so
  // every note sounds on its frame as in live playback.
  const std::uint64_t lead = mixer.max_event_lead();
  mixer.apply_transport_sync(0, 1, bpm, true, static_cast<std::uint32_t>(lead));

  auto file = detail::PendingWavFile::create(path, kRenderSampleRate);
  if (!file) return core::Failure{file.error()};

  // Frames of the mixer: m = transport frame + lead.
  const auto dispatch_frame = [lead, &mixer](const ScheduledHit& hit) {
    const std::optional<std::uint64_t> source = hit.plugin_instrument ? hit.instrument_id : std::nullopt;
    return hit.frame + lead - mixer.event_lead_frames(source);
  };
  const std::uint64_t mixer_total = saturating_add(total, lead);
  std::vector<ScheduledHit> produced;  // not yet handed over, in production order
  std::vector<ScheduledHit> block_events;
  std::vector<float> mix(2 * kProgressIntervalFrames);
  std::vector<std::int16_t> pcm(2 * kProgressIntervalFrames);
  for (std::uint64_t block_start = 0; block_start < mixer_total; block_start += kProgressIntervalFrames) {
    const std::uint64_t block_end = std::min(mixer_total, block_start + kProgressIntervalFrames);
    const std::uint64_t done = block_start > lead ? block_start - lead : 0;
    if (progress != nullptr) progress->done_frames.store(pass_base + done, std::memory_order_relaxed);
    events.produce_until(block_end, produced);
    block_events.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < produced.size(); ++i) {
      if (dispatch_frame(produced[i]) < block_end) {
        block_events.push_back(std::move(produced[i]));
      } else {
        if (kept != i) produced[kept] = std::move(produced[i]);
        ++kept;
      }
    }
    produced.resize(kept);
    std::stable_sort(block_events.begin(), block_events.end(), [&](const ScheduledHit& a, const ScheduledHit& b) {
      return dispatch_frame(a) < dispatch_frame(b);
    });
    std::size_t next_event = 0;
    std::uint64_t f = block_start;
    while (f < block_end) {
      if (progress != nullptr && progress->is_cancel_requested()) {
        (*file)->abandon();
        return core::Failure{kCancelledText};
      }
      const std::uint64_t t = f > lead ? f - lead : 0;  // the transport frame
      engine.transport().publish(bpm, t, true, beats_per_bar);
      while (next_event < block_events.size() && dispatch_frame(block_events[next_event]) <= f) {
        const ScheduledHit& hit = block_events[next_event++];
        // A stem or bounce hears its instrument only, but every instrument
        // plays (muted) so side-chain keys get their signal; notes of
        // patterns without an instrument would reach the master directly.
        if (!solo_instrument || hit.instrument_id) dispatch_note_event(hit, mixer);
      }
      if (f >= lead && t % kAutomationIntervalFrames == 0 && !automation.empty()) automation.apply(t, engine);
      // Render up to the next event or automation step in one go.
      const std::uint64_t next_step = f < lead ? lead : lead + (t / kAutomationIntervalFrames + 1) * kAutomationIntervalFrames;
      std::uint64_t segment_end = std::min(block_end, next_step);
      if (next_event < block_events.size()) segment_end = std::min(segment_end, dispatch_frame(block_events[next_event]));
      const std::size_t offset = 2 * static_cast<std::size_t>(f - block_start);
      const std::size_t count = 2 * static_cast<std::size_t>(segment_end - f);
      mixer.process_block(samples, std::span<float>(mix).subspan(offset, count));
      f = segment_end;
    }
    // Lead-in frames are not written.
    const std::uint64_t first = std::max(block_start, lead);
    if (first >= block_end) continue;
    const std::size_t skip = 2 * static_cast<std::size_t>(first - block_start);
    const std::size_t values = 2 * static_cast<std::size_t>(block_end - first);
    for (std::size_t i = 0; i < values; ++i) pcm[i] = output_sample(mix[skip + i], apply_limiter);
    auto written = (*file)->write(std::span<const std::int16_t>(pcm).first(values));
    if (!written) {
      (*file)->abandon();
      return written;
    }
  }
  if (progress != nullptr) progress->done_frames.store(saturating_mul(total, pass.index + 1), std::memory_order_relaxed);
  return (*file)->commit();
}

}  // namespace

BounceResult render_mixdown(const model::SequencerState& doc, const audio::SampleLibrary& library,
                            const std::filesystem::path& path, std::optional<std::uint64_t> solo_instrument,
                            float tail_seconds, bool apply_limiter, BounceProgress* progress, RenderPass pass,
                            const RenderPlugins& plugins, RenderStage stage) {
  auto length = render_length(doc, library, tail_seconds);
  if (!length) return core::Failure{length.error()};
  start_progress(progress, length->total_frames, pass);
  RenderEngine engine(doc, stage, render_bpm(doc));
  if (!load_job_plugins(engine, plugins, progress, pass)) return core::Failure{kCancelledText};
  engine.begin_pass(solo_instrument);
  return run_pass(doc, library, *length, engine, path, solo_instrument, apply_limiter, progress, pass, stage);
}

BounceResult render_passes(const model::SequencerState& doc, const audio::SampleLibrary& library,
                           std::span<const RenderTarget> targets, float tail_seconds, bool apply_limiter,
                           BounceProgress* progress, const RenderPlugins& plugins, RenderStage stage) {
  if (targets.empty()) return {};
  auto length = render_length(doc, library, tail_seconds);
  if (!length) return core::Failure{length.error()};
  const std::uint64_t count = targets.size();
  start_progress(progress, length->total_frames, RenderPass{0, count});
  RenderEngine engine(doc, stage, render_bpm(doc));
  if (!load_job_plugins(engine, plugins, progress, RenderPass{0, count})) return core::Failure{kCancelledText};
  for (std::uint64_t i = 0; i < count; ++i) {
    const RenderTarget& target = targets[i];
    engine.begin_pass(target.solo_instrument);  // settling the plug-ins first may take a moment
    if (progress != nullptr && progress->is_cancel_requested()) return core::Failure{kCancelledText};
    auto done = run_pass(doc, library, *length, engine, target.path, target.solo_instrument, apply_limiter, progress,
                         RenderPass{i, count}, stage);
    if (!done) return done;
    engine.end_pass();
  }
  return {};
}

}  // namespace quorindel::render
