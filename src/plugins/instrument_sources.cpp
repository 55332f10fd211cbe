/*
 * Plays hosted CLAP and VST3 plug-ins as instruments, in blocks of 64 frames. A trigger, a release
 * or an all-notes-off only queues events for the next block; next_sample hands out the rendered
 * block frame by frame, and at its end flush_block gives the queue to the plug-in and refills the
 * block. Each source also keeps a table of its sounding notes, so that all-notes-off can end them
 * one by one. The builder turns a record into a running plug-in, primes one block unless the
 * record is bypassed, and wraps the source in a crash guard.
 */
#include "plugins/instrument_sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "plugins/clap_state.hpp"
#include "plugins/crash_guard.hpp"
#include "plugins/diagnostics.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/vst3_effect.hpp"

namespace quorindel::plugins {

namespace {

constexpr std::uint32_t kBlock = InstrumentBlockClock::kFrames;

// Saturates instead of wrapping, so the counter never runs backwards: 0 becomes 64, and anything
// above the maximum minus 64 becomes the maximum.
std::uint64_t advance_steady_time(std::uint64_t t) noexcept {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return t > kMax - kBlock ? kMax : t + kBlock;
}

// CLAP's steady_time is signed, and -1 there means that no time is available. Clearing the top bit
// keeps the value non-negative: the saturated counter, all ones, becomes the largest int64.
std::int64_t signed_steady_time(std::uint64_t t) noexcept {
  return static_cast<std::int64_t>(t & static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

// [SECTION] CLAP source ------------------------------------------------------------------

ClapInstrumentSource::ClapInstrumentSource(std::shared_ptr<ClapInstance> instance, bool bypass,
                                           SharedPluginTransportState transport, PluginSlotKey key,
                                           SharedPluginControlRegistry registry)
    : instance_(std::move(instance)),
      transport_(std::move(transport)),
      params_(std::move(key), std::move(registry)),
      audio_(instance_->port_layout(), kBlock),
      bypass_(bypass) {}

// The instance is shared, and the builder hands a second owner to its caller, so it can outlive
// this source. Processing is therefore stopped here and not left to the last owner.
ClapInstrumentSource::~ClapInstrumentSource() {
  if (instance_ && instance_->is_processing()) {
    try {
      instance_->stop_processing();
    } catch (...) {
      // A plug-in failing while being stopped must not end the program.
    }
  }
}

void ClapInstrumentSource::queue_note(bool on, std::uint32_t note_id, std::uint8_t channel, std::uint8_t key,
                                      double velocity) noexcept {
  clap::EventNote e{};
  e.header.size = sizeof e;
  // The read position doubles as the event time: an event queued after 10 frames of the current
  // block were read gets time 10 in the next one.
  e.header.time = clock_.position();
  e.header.space_id = clap::kCoreEventSpaceId;
  e.header.type = on ? clap::kEventNoteOn : clap::kEventNoteOff;
  // CLAP takes -1 as "any note id". Other ids lose their top bit so that they cannot turn negative
  // (0x80000005 is sent as 5); note-ons and note-offs both pass through here, so the two still
  // match.
  e.note_id = note_id == kAnyNoteId ? -1 : static_cast<std::int32_t>(note_id & 0x7FFFFFFFu);
  e.port_index = 0;
  e.channel = channel;
  e.key = key;
  e.velocity = velocity;
  (void)events_.push(e.header);
}

// Carries the pitch bends and CC 123. The bytes go out as given, so the caller has to put the
// channel into the status byte and keep both data bytes within 7 bits.
void ClapInstrumentSource::queue_midi(const ShortMidiMessage& m) noexcept {
  clap::EventMidi e{};
  e.header.size = sizeof e;
  e.header.time = clock_.position();
  e.header.space_id = clap::kCoreEventSpaceId;
  e.header.type = clap::kEventMidi;
  e.port_index = 0;
  e.data[0] = m[0];
  e.data[1] = m[1];
  e.data[2] = m[2];
  (void)events_.push(e.header);
}

void ClapInstrumentSource::trigger_note(const PluginInstrumentMidiBundle& note) {
  // Nothing is queued while bypassed, so events waiting at the end of a bypassed block come from
  // all_notes_off or from before the bypass was set.
  if (bypass_) return;
  // The events of one note share this frame, so their order in the list is what counts: tuning,
  // then bend, then note-on, so that the key has its pitch before it starts.
  const std::uint32_t time = clock_.position();
  if (note.scale_tuning_message) (void)events_.push_sysex(time, 0, *note.scale_tuning_message);
  if (note.note_tuning_message) (void)events_.push_sysex(time, 0, *note.note_tuning_message);
  const auto channel = static_cast<std::uint8_t>(note.channel & 0x0F);
  // A key the note tuning message retunes already sounds the step: bent as
  // well, it would be detuned twice.
  const std::uint16_t bend = note.note_tuning_message ? 8192 : note.pitch_bend;
  // A 14-bit bend is sent low 7 bits first: the centre 8192 gives the data bytes 0 and 64, and
  // 10000 gives 16 and 78.
  queue_midi({static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(bend & 0x7F),
              static_cast<std::uint8_t>((bend >> 7) & 0x7F)});
  // Id 0 means the caller gave none. The source then draws its own, and the table remembers it for
  // the release.
  std::uint32_t id = note.note_id;
  if (id == 0) id = next_note_id_++;
  queue_note(true, id, channel, note.key, static_cast<double>(note.velocity) / 127.0);
  // With 512 notes in the table a further note still sounds but is not recorded. A release without
  // an id then addresses its key with kAnyNoteId, and all_notes_off reaches it only through CC
  // 123.
  if (sounding_count_ < kMaxSounding) sounding_[sounding_count_++] = {channel, note.key, id};
}

void ClapInstrumentSource::release_note(const PluginInstrumentMidiBundle& note) {
  if (bypass_) return;
  const auto channel = static_cast<std::uint8_t>(note.channel & 0x0F);
  std::uint32_t id = note.note_id;
  // Without an id, the table supplies the one the note-on was sent with. If the key is not in it,
  // kAnyNoteId stays and queue_note sends -1.
  if (id == 0) {
    id = kAnyNoteId;
    for (std::size_t i = 0; i < sounding_count_; ++i) {
      if (sounding_[i].channel == channel && sounding_[i].key == note.key) {
        id = sounding_[i].note_id;
        break;
      }
    }
  }
  // The note-off is queued even when the table does not know the note, since the table may have
  // been full at its note-on.
  queue_note(false, id, channel, note.key, 0.0);
  remove_sounding(channel, note.key, note.note_id);
}

// Compacts the table in place and keeps its order. The write index never passes the read index, so
// no entry is overwritten before it has been looked at: if the middle one of three matches, the
// third moves to index 1 and the count becomes 2.
void ClapInstrumentSource::remove_sounding(std::uint8_t channel, std::uint8_t key, std::uint32_t note_id) noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sounding_count_; ++i) {
    const Sounding& s = sounding_[i];
    const bool match = s.channel == channel && s.key == key && (note_id == 0 || s.note_id == note_id);
    if (!match) sounding_[kept++] = s;
  }
  sounding_count_ = kept;
}

// Works in bypass too, unlike trigger_note and release_note, so that notes begun before the bypass
// can still be ended. CC 123 also covers notes the table had no room for; the single note-offs
// serve plug-ins that ignore the controller. Together they make at most 16 + 512 = 528 events.
void ClapInstrumentSource::all_notes_off() {
  for (std::uint8_t ch = 0; ch < 16; ++ch) queue_midi({static_cast<std::uint8_t>(0xB0 | ch), 123, 0});
  for (std::size_t i = 0; i < sounding_count_; ++i) {
    queue_note(false, sounding_[i].note_id, sounding_[i].channel, sounding_[i].key, 0.0);
  }
  sounding_count_ = 0;
}

void ClapInstrumentSource::flush_block() {
  emitted_.clear();
  audio_.clear();
  // Parameter changes go in at the block's first frame.
  const bool notes = events_.size() > 0;
  // Parameter changes are appended behind notes that may carry later times, while CLAP expects the
  // list in time order, so it is sorted when both kinds are present. Whether notes were waiting is
  // read before the append, because the changes themselves make the list non-empty.
  if (params_.append_changes(*instance_, events_) > 0 && notes) events_.sort_by_time();
  // The process record only points to this local, so it has to live until process returns. Without
  // a shared transport the record gets a null pointer, which CLAP allows.
  clap::EventTransport transport{};
  if (transport_) transport = transport_->clap_transport();
  const clap::Process p = audio_.process_record(signed_steady_time(steady_time_), kBlock,
                                                transport_ ? &transport : nullptr, events_.events(),
                                                emitted_.events());
  // When next() calls in here, the read index is 64, one past the end of the arrays. Resetting it
  // before the plug-in runs keeps it in range even if process throws.
  clock_.read_ = 0;
  steady_time_ = advance_steady_time(steady_time_);
  instance_->process(p);
  // The record refers to this list during the call, so it is emptied only afterwards. Events from
  // here on belong to the following block.
  events_.clear();
  // The main output port is the sound (a mono port on both sides); input
  // ports, cleared above, stay silent.
  const std::uint32_t out_channels = audio_.output_channels(0);
  // With no output channel there is nothing to copy, and without the fill the previous block would
  // be heard again.
  if (out_channels == 0) {
    std::fill_n(clock_.left, kBlock, 0.0f);
    std::fill_n(clock_.right, kBlock, 0.0f);
    return;
  }
  std::copy_n(audio_.output(0), kBlock, clock_.left);
  // Channels beyond the second are not used.
  std::copy_n(audio_.output(out_channels > 1 ? 1 : 0), kBlock, clock_.right);
}

dsp::StereoFrame ClapInstrumentSource::next_sample() {
  // The event count matters only in bypass, where it decides whether the block end runs the
  // plug-in at all. Otherwise every 64th call renders, with or without events, so that releases
  // and tails go on sounding.
  return clock_.next(bypass_, events_.size() > 0, [this] { flush_block(); });
}

// [SECTION] VST3 source ------------------------------------------------------------------

Vst3InstrumentSource::Vst3InstrumentSource(std::unique_ptr<Vst3RealtimeRunner> runner, bool bypass)
    : runner_(std::move(runner)),
      buffers_(0, std::max(2, runner_ ? runner_->plugin().output_channels() : 2), static_cast<int>(kBlock),
               runner_ ? runner_->plugin().sample_rate() : kPluginHostSampleRate),
      bypass_(bypass) {}

// The velocity is held to 1..127, because a MIDI note-on with velocity 0 counts as a note-off.
void Vst3InstrumentSource::trigger_note(const PluginInstrumentMidiBundle& note) {
  if (bypass_) return;
  // Like the CLAP source: the event belongs where in the next block it
  // arrived, so the note sounds exactly one block after it.
  const auto at = static_cast<std::int32_t>(clock_.position());
  // Clamped, where the CLAP source masks: channel 17 becomes 15 here and would become 1 there.
  const auto ch = static_cast<std::uint8_t>(std::min<int>(note.channel, 15));
  // Outside the fallback mode even a centred bend is sent, since an earlier note may have left the
  // channel bent.
  const bool send_bend = !(note.mode == model::MicrotonalMidiMode::TwelveTetFallback && note.pitch_bend == 8192);
  if (send_bend) {
    (void)runner_->add_midi({static_cast<std::uint8_t>(0xE0 | ch), static_cast<std::uint8_t>(note.pitch_bend & 0x7F),
                             static_cast<std::uint8_t>((note.pitch_bend >> 7) & 0x7F)},
                            at);
  }
  (void)runner_->add_midi({static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(note.key & 0x7F),
                           static_cast<std::uint8_t>(std::clamp<int>(note.velocity, 1, 127))},
                          at);
  // The table holds the channel and key as the bundle gave them, so that release_note can compare
  // them directly. all_notes_off applies the channel clamp and the key mask again when it builds
  // its messages.
  if (sounding_count_ < kMaxSounding) sounding_[sounding_count_++] = {note.channel, note.key};
}

void Vst3InstrumentSource::release_note(const PluginInstrumentMidiBundle& note) {
  if (bypass_) return;
  const auto ch = static_cast<std::uint8_t>(std::min<int>(note.channel, 15));
  (void)runner_->add_midi({static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(note.key & 0x7F), 0},
                          static_cast<std::int32_t>(clock_.position()));
  // In-place compaction as in remove_sounding, but these entries hold no id, so channel and key
  // alone decide.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sounding_count_; ++i) {
    if (!(sounding_[i].channel == note.channel && sounding_[i].key == note.key)) sounding_[kept++] = sounding_[i];
  }
  sounding_count_ = kept;
}

void Vst3InstrumentSource::all_notes_off() {
  for (std::uint8_t ch = 0; ch < 16; ++ch) (void)runner_->add_midi({static_cast<std::uint8_t>(0xB0 | ch), 123, 0});
  for (std::size_t i = 0; i < sounding_count_; ++i) {
    const auto ch = static_cast<std::uint8_t>(std::min<int>(sounding_[i].channel, 15));
    (void)runner_->add_midi({static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(sounding_[i].key & 0x7F), 0});
  }
  sounding_count_ = 0;
  // The queued MIDI sits in the runner, so this flag stands in for the event count the CLAP source
  // can ask for. It matters only in bypass, where it makes the next block end run the plug-in.
  pending_ = true;
}

void Vst3InstrumentSource::flush_block() {
  buffers_.clear();
  // Both are reset before the plug-in runs: the index so that it is back in range, the flag so
  // that one all-notes-off causes one run in bypass and not one per block.
  clock_.read_ = 0;
  pending_ = false;
  (void)runner_->process(buffers_);
  // A mono main output sounds on both sides.
  const auto& outputs = runner_->plugin().layout().outputs;
  // The constructor gives the buffers at least two channels, so channel 1 exists for a mono
  // plug-in too, but the plug-in's sound is in channel 0 alone.
  const bool mono = !outputs.empty() && outputs.front() == 1;
  const auto l = buffers_.output(0);
  const auto r = buffers_.output(mono ? 0 : 1);
  for (std::uint32_t i = 0; i < kBlock; ++i) {
    clock_.left[i] = gain_ * l[i];
    clock_.right[i] = gain_ * r[i];
  }
}

dsp::StereoFrame Vst3InstrumentSource::next_sample() {
  return clock_.next(bypass_, pending_, [this] { flush_block(); });
}

// [SECTION] builder ----------------------------------------------------------------------

namespace {

core::Result<BuiltPluginInstrument> load_clap_instrument(const model::HostedPlugin& record,
                                                         const model::PluginDescriptor& entry,
                                                         std::uint64_t instrument_id,
                                                         const SharedPluginControlRegistry& registry,
                                                         const SharedPluginTransportState& transport) {
  // The order matters: the layout is checked before any state is loaded, the state goes in before
  // activation, and CLAP allows processing to start only on an active plug-in. Each step that
  // fails ends the load with its own text.
  auto created = create_clap_instance(entry);
  if (!created) return core::Failure{created.error()};
  std::shared_ptr<ClapInstance> instance = std::move(created).value();
  if (auto refused = clap_layout_refusal(instance->port_layout())) {
    return core::Failure{fmt::format("cannot be played as an instrument: {}", *refused)};
  }
  // The saved state, then the saved parameter values (those also without a
  // state: a slot whose values were set but whose state was never saved).
  if (auto restored = restore_clap_slot(*instance, record); !restored) return core::Failure{restored.error()};
  // Smallest and largest block size are both 64, because flush_block never asks for any other
  // length.
  if (auto active = instance->activate(plugin_activation_rate(transport), kBlock, kBlock); !active) {
    return core::Failure{active.error()};
  }
  if (!instance->start_processing()) return core::Failure{"Failed to start plugin processing"};
  // The source gets its own copy of the shared pointer, so the local one can still be moved into
  // the keepalive below.
  auto source = std::make_unique<ClapInstrumentSource>(
      instance, record.bypass, transport, PluginSlotKey{PluginRackTarget::InstrumentSource{instrument_id}, 0}, registry);
  // This block is what the first 64 calls of next_sample hand out. A bypassed source returns
  // silence anyway, so its plug-in is not run here.
  if (!record.bypass) source->flush_block();
  BuiltPluginInstrument built;
  built.keepalive = ClapInstanceKeepalive(std::move(instance));
  built.source = std::move(source);
  return built;
}

core::Result<BuiltPluginInstrument> load_vst3_instrument(const model::HostedPlugin& record,
                                                         const model::PluginDescriptor& entry,
                                                         std::uint64_t instrument_id,
                                                         PluginControlRegistry& registry,
                                                         const SharedPluginTransportState& transport) {
  auto loaded = load_vst3_plugin_with_layout(entry.path, plugin_activation_rate(transport), 0, vst3_class_of(entry));
  if (!loaded) return core::Failure{loaded.error()};
  std::unique_ptr<Vst3Plugin> plugin = std::move(loaded).value();
  // An instrument without audio output could only be silent, so it is refused before its state is
  // applied or a runner is created.
  if (plugin->output_channels() == 0) return core::Failure{"cannot be played as an instrument: the plug-in has no audio output"};
  // Has to happen while the plug-in is still owned here; the next statement moves it into the
  // runner.
  apply_hosted_vst3_state(entry.path, *plugin, record);
  auto runner = Vst3RealtimeRunner::create(std::move(plugin), Vst3RealtimeRunner::kInstrumentQueueCapacity, transport);
  if (auto started = runner->start(); !started) return core::Failure{started.error()};
  const PluginSlotKey key{PluginRackTarget::InstrumentSource{instrument_id}, 0};
  // Registered only after the start succeeded, so a runner that fails to start leaves no entry
  // behind. It must also come before the runner moves into the source, since control and link are
  // fetched through the local pointer.
  registry.register_vst3(key, runner->control(), runner->controller_link());
  registry.set_vst3_slot_playing(key, true);
  registry.set_vst3_slot_tempo(key, 120.0);
  auto source = std::make_unique<Vst3InstrumentSource>(std::move(runner), record.bypass);
  if (!record.bypass) source->flush_block();
  BuiltPluginInstrument built;
  built.source = std::move(source);
  return built;
}

}  // namespace

std::optional<BuiltPluginInstrument> build_plugin_instrument(
    const model::HostedPlugin& record, const model::PluginDescriptor& entry, std::uint64_t instrument_id,
    SharedPluginControlRegistry registry, SharedPluginTransportState transport, bool use_subprocess_probe,
    SharedPluginLoadErrorRegistry errors, const ProbeOptions& probe) {
  const std::string label = model::display_name(entry);
  // Probing in a child process comes first, so that a plug-in that crashes while loading takes
  // down the child and not this program. A failed probe ends the build before the plug-in is
  // loaded here.
  if (use_subprocess_probe) {
    if (auto probed = probe_plugin_in_subprocess(entry, probe); !probed) {
      log_plugin_stage(entry, kStageInstrumentSubprocessProbe, probed.error());
      if (errors) {
        errors->set_instrument_error(instrument_id, fmt::format("{}: subprocess probe failed — {}", label, probed.error()));
      }
      return std::nullopt;
    }
  }
  if (!record.enabled) return std::nullopt;
  // The VST3 loader takes the registry by reference, so there has to be one even when the caller
  // passed none.
  if (!registry) registry = PluginControlRegistry::create();
  const bool clap = model::is_clap(entry);
  core::Result<BuiltPluginInstrument> built = core::Failure{"not loaded"};
  // Exceptions become ordinary failures here, so that they are logged and recorded below like a
  // load that returned an error.
  try {
    built = clap ? load_clap_instrument(record, entry, instrument_id, registry, transport)
                 : load_vst3_instrument(record, entry, instrument_id, *registry, transport);
  } catch (const std::exception& e) {
    built = core::Failure{fmt::format("plug-in failed while loading: {}", e.what())};
  } catch (...) {
    built = core::Failure{"plug-in failed while loading"};
  }
  if (!built) {
    log_plugin_stage(entry, clap ? kStageClapInstrumentLoad : kStageInstrumentLoad, built.error());
    if (errors) errors->set_instrument_error(instrument_id, fmt::format("{}: {}", label, built.error()));
    return std::nullopt;
  }
  BuiltPluginInstrument out = std::move(built).value();
  out.source = CrashGuardInstrumentSource::wrap(label, std::move(out.source));
  return out;
}

// Looks through the crash guard first, because the guard is neither of the two source types and
// would count as 0. A guard without an inner source has no delay either.
std::uint32_t plugin_instrument_latency(const PluginInstrumentSource& source) noexcept {
  const PluginInstrumentSource* s = &source;
  if (const auto* guard = dynamic_cast<const CrashGuardInstrumentSource*>(s)) {
    s = guard->inner();
    if (s == nullptr) return 0;
  }
  if (dynamic_cast<const ClapInstrumentSource*>(s) != nullptr || dynamic_cast<const Vst3InstrumentSource*>(s) != nullptr) {
    return kPluginInstrumentLatency;
  }
  return 0;
}

}  // namespace quorindel::plugins
