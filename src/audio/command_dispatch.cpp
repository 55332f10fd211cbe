/*
 * Takes commands off the consumer half of the queue and turns each into a call on the mixer or,
 * for plug-in parameters, on the control registry. drain_audio_commands pops in push order and
 * passes each command to apply_audio_command, which visits the variant with a Dispatch built for
 * that one call. Order matters to the senders: room pushed ahead of a chain is provided before the
 * chain is installed. Payloads that own memory are moved on, not copied.
 */
#include "audio/command_dispatch.hpp"

#include <utility>
#include <variant>

namespace quorindel::audio {

namespace {

// Visitor with one overload per command kind. std::visit must be able to call it for every
// alternative, so a new kind without an overload does not compile. It only borrows the mixer and
// context, which have to outlive the visit.
struct Dispatch {
  Mixer& mixer;
  const CommandContext& context;

  void operator()(AudioCommand::Trigger&& c) const {
    mixer.trigger(c.sample, c.gain, c.pan, c.rate, c.start, c.route);
  }
  void operator()(AudioCommand::SetInstrumentEffects&& c) const {
    // The chain and tuning travel in one command, so no block can run between installing one and
    // the other.
    mixer.set_instrument_chain(c.instrument, std::move(c.chain), std::move(c.tuning));
  }
  void operator()(AudioCommand::SetGlobalTuning&& c) const { mixer.set_global_tuning(std::move(c.tuning)); }
  void operator()(AudioCommand::SetInstrumentPluginProcessors&& c) const {
    mixer.set_instrument_plugin_processors(c.instrument, std::move(c.processors));
  }
  void operator()(AudioCommand::PluginNoteOn&& c) const {
    // A note for an instrument that has no plug-in source is dropped here. The check sees the
    // effect of commands applied earlier in the same drain, so a source pushed before its first
    // note is already in place.
    if (mixer.has_plugin_source(c.instrument)) mixer.trigger_plugin_instrument_note(c.instrument, c.note);
  }
  void operator()(AudioCommand::PluginNoteOff&& c) const {
    if (mixer.has_plugin_source(c.instrument)) mixer.release_plugin_instrument_note(c.instrument, c.bundle());
  }
  void operator()(AudioCommand::SetPluginInstrumentProcessor&& c) const {
    mixer.set_plugin_instrument_processor(c.instrument, std::move(c.source));
  }
  void operator()(AudioCommand::SetInstrumentChannel&& c) const {
    // InstChannel is filled by position, so the order here has to follow its field order.
    mixer.set_instrument_channel(c.instrument, InstChannel{c.volume, c.pan, c.send_a, c.send_b, c.mute, c.solo});
  }
  void operator()(AudioCommand::SetMasterVolume&& c) const { mixer.set_master_volume(c.volume); }
  void operator()(AudioCommand::SetMasterEffects&& c) const { mixer.set_master_chain(std::move(c.chain)); }
  void operator()(AudioCommand::SetSendEffects&& c) const { mixer.set_send_chain(c.send_index, std::move(c.chain)); }
  void operator()(AudioCommand::SetMasterPluginProcessors&& c) const {
    mixer.set_master_plugin_processors(std::move(c.processors));
  }
  void operator()(AudioCommand::SetSendPluginProcessors&& c) const {
    mixer.set_send_plugin_processors(c.send_index, std::move(c.processors));
  }
  void operator()(AudioCommand::SetPluginParameter&& c) const {
    // The one overload that bypasses the mixer. A null registry drops the change, and the result
    // of the try is not passed back to the sender.
    if (context.controls != nullptr) context.controls->try_set_parameter(c.slot, c.param_id, c.value);
  }
  void operator()(AudioCommand::SetBusEffects&& c) const { mixer.set_bus_chain(c.bus, std::move(c.chain)); }
  void operator()(AudioCommand::SetBusPluginProcessors&& c) const {
    mixer.set_bus_plugin_processors(c.bus, std::move(c.processors));
  }
  void operator()(AudioCommand::SetBusChannel&& c) const { mixer.set_bus_channel(c.bus, c.volume, c.pan); }
  void operator()(AudioCommand::SetBusRouting&& c) const { mixer.set_bus_routing(c.instrument, c.bus); }
  void operator()(AudioCommand::AllNotesOff&&) const { mixer.all_notes_off(); }
  void operator()(AudioCommand::SetRecorder&& c) const {
    mixer.set_recorder(c.mode, c.target, std::move(c.buffer));
  }
  void operator()(AudioCommand::SyncPlaylistClips&& c) const { mixer.sync_playlist_clips(std::move(c.clips)); }
  void operator()(AudioCommand::TransportSync&& c) const {
    mixer.apply_transport_sync(c.position, c.play_generation, c.tempo, c.playing, c.lead_in);
  }
  void operator()(AudioCommand::ProvideMixerRoom&& c) const { mixer.provide_room(std::move(c.room)); }
  void operator()(AudioCommand::UpdateInstrumentEffect&& c) const {
    // Addresses a single effect by its index and brings only new settings, unlike
    // SetInstrumentEffects, which brings a whole chain.
    mixer.update_instrument_effect(c.instrument, c.builtin_index, c.kind);
  }
  void operator()(AudioCommand::SetInstrumentVolume&& c) const { mixer.set_instrument_volume(c.instrument, c.volume); }
  void operator()(AudioCommand::UpdateRackEffect&& c) const {
    mixer.update_rack_effect(c.rack, c.builtin_index, c.kind);
  }
};

}  // namespace

void apply_audio_command(Mixer& mixer, AudioCommand&& command, const CommandContext& context) {
  // The cast reaches the underlying variant and keeps it an rvalue. std::visit then hands out
  // rvalue alternatives, which the && overloads require; an lvalue would not bind to them.
  std::visit(Dispatch{mixer, context}, static_cast<AudioCommandVariant&&>(command));
}

std::size_t drain_audio_commands(AudioCommandConsumer& consumer, Mixer& mixer, const CommandContext& context) {
  // drain destroys each popped command right after this lambda returns, on the consuming thread,
  // so an overload whose payload owns memory must move it out. The count covers commands taken,
  // including notes and parameter changes that the dispatch dropped.
  return consumer.drain([&](AudioCommand&& command) { apply_audio_command(mixer, std::move(command), context); });
}

}  // namespace quorindel::audio
