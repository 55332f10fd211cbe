#pragma once
// AudioCommand: one message to the audio callback. Everything that changes
// what the callback renders — voice starts, plug-in notes, channel, rack and
// tuning updates, ready-made plug-in processors and sources, the playlist's
// audio clips, the recorder tap, the transport sync — travels as one of these
// through the AudioCommandQueue (command_queues.hpp).
//
//   AudioCommand c = AudioCommand::SetMasterVolume{0.8f};
//   AudioCommand t = AudioCommand::Trigger{.sample = 3, .gain = 1.0f, .route = VoiceRoute::Instrument{7}};
//   std::get<AudioCommand::Trigger>(t).rate == 1.0f
//
// A command owns what it carries (built effect chains, tunings, owned
// processors, an owned plug-in instrument source, clip lists, table room,
// byte strings, a shared record buffer), so it is move-only. Everything that
// allocates is made on the sending side: effect chains travel built
// (BuiltChain; build_chain or the helpers of chain_commands.hpp), clip lists
// with the room for their prepared form (PlaylistClips), and room for more
// instruments or buses as a ProvideMixerRoom sent before the first command
// that needs it (MixerRoomPlanner). The audio side only swaps and retires. The callback moves the payload into the
// mixer (apply_audio_command, command_dispatch.hpp); a command that is never
// applied (ring full, producer lock busy) is destroyed by its producer.
// Applying: command_dispatch.hpp.
//
// Plug-in teardown never runs on the audio thread: what a command replaces in
// the mixer (old processors, sources, chains, clip lists, tunings, record
// buffer handles) goes to the retire ring attached to the mixer
// (Mixer::set_retire_ring) and is destroyed by a non-real-time thread; only
// when that ring is full is it destroyed in place.
//
// A std::variant: use std::visit, std::get_if, index(). The alternatives are
// declared in the order below; their payload fields keep the order in which
// producers fill them.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "audio/clip_layer.hpp"
#include "audio/instrument_rack.hpp"
#include "audio/mixer.hpp"
#include "audio/record_buffer.hpp"
#include "audio/voice.hpp"
#include "dsp/effect.hpp"
#include "model/effect_model.hpp"
#include "model/microtonal_midi.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"
#include "model/tuning.hpp"
#include "plugins/instrument_source.hpp"
#include "plugins/slot_key.hpp"

namespace quorindel::audio {

namespace audio_commands {

// Starts a sample voice (Mixer::trigger).
struct Trigger {
  model::SampleId sample = 0;  // index into the sample library
  float gain = 1.0f;           // linear
  float pan = 0.0f;            // -1 left .. +1 right
  float rate = 1.0f;           // playback ratio; 1 = as recorded
  float start = 0.0f;          // start position in source samples; negative counts as 0
  VoiceRoute route{VoiceRoute::Direct{}};
  std::optional<std::uint64_t> due{};  // transport frame it sounds at (TimedEvents); none: at once
};

// Installs an instrument's built-in processors, built by the sender with the
// instrument's own tuning, and keeps that tuning as the instrument's.
struct SetInstrumentEffects {
  BuiltChain chain;
  std::uint64_t instrument = 0;
  model::Tuning tuning;
};

// Replaces the mixer's global tuning (master, send and bus racks built later).
struct SetGlobalTuning {
  model::Tuning tuning;
};

// Replaces an instrument rack's plug-in processors.
struct SetInstrumentPluginProcessors {
  std::uint64_t instrument = 0;
  std::vector<dsp::EffectPtr> processors;
};

// A note-on for the instrument's plug-in source; dropped without a source.
struct PluginNoteOn {
  std::uint64_t instrument = 0;
  plugins::PluginInstrumentMidiBundle note;
  std::optional<std::uint64_t> due{};  // transport frame it sounds at (TimedEvents); none: at once
};

// A note-off for the instrument's plug-in source; dropped without a source.
struct PluginNoteOff {
  std::uint64_t instrument = 0;
  std::uint32_t note_id = 0;
  std::uint16_t pitch_bend = 8192;
  std::uint8_t channel = 0;
  std::uint8_t key = 0;
  model::MicrotonalMidiMode mode = model::MicrotonalMidiMode::PitchBend;
  std::optional<std::uint64_t> due{};  // transport frame it ends at (TimedEvents); none: at once

  // The bundle handed to release_note: these fields, no tuning messages,
  // velocity 0.
  plugins::PluginInstrumentMidiBundle bundle() const {
    plugins::PluginInstrumentMidiBundle b;
    b.note_id = note_id;
    b.pitch_bend = pitch_bend;
    b.mode = mode;
    b.channel = channel;
    b.key = key;
    b.velocity = 0;
    return b;
  }
};

// Installs the instrument's plug-in source, or removes it when empty.
struct SetPluginInstrumentProcessor {
  std::uint64_t instrument = 0;
  plugins::PluginInstrumentSourcePtr source;
};

// An instrument's fader, pan, sends, mute and solo, stored unclamped.
struct SetInstrumentChannel {
  std::uint64_t instrument = 0;
  float send_a = 0.0f;
  float send_b = 0.0f;
  float volume = 1.0f;
  float pan = 0.0f;
  bool mute = false;
  bool solo = false;
};

// Master volume; the mixer clamps it to 0..1.
struct SetMasterVolume {
  float volume = 1.0f;
  std::optional<std::uint64_t> due{};  // transport frame it applies at (TimedEvents); none: at once
};

// The master rack's built-in processors, built with the global tuning.
struct SetMasterEffects {
  BuiltChain chain;
};

// Send 0 (A) or 1 (B), built with the global tuning; any other index is
// discarded.
struct SetSendEffects {
  std::uint64_t send_index = 0;
  BuiltChain chain;
};

struct SetMasterPluginProcessors {
  std::vector<dsp::EffectPtr> processors;
};

// Send 0 or 1; with any other index the processors are discarded.
struct SetSendPluginProcessors {
  std::uint64_t send_index = 0;
  std::vector<dsp::EffectPtr> processors;
};

// A normalized parameter value for a running plug-in, through the control
// registry the callback shares with the UI.
struct SetPluginParameter {
  plugins::PluginSlotKey slot;
  std::uint32_t param_id = 0;
  double value = 0.0;
  std::optional<std::uint64_t> due{};  // transport frame it applies at (TimedEvents); none: at once
};

// A bus rack's built-in processors, built with the global tuning.
struct SetBusEffects {
  std::uint64_t bus = 0;
  BuiltChain chain;
};

struct SetBusPluginProcessors {
  std::uint64_t bus = 0;
  std::vector<dsp::EffectPtr> processors;
};

struct SetBusChannel {
  std::uint64_t bus = 0;
  float volume = 0.0f;
  float pan = 0.0f;
};

// Routes an instrument's channel to a bus, or (empty) to the master sum.
struct SetBusRouting {
  std::uint64_t instrument = 0;
  std::optional<std::uint64_t> bus;
};

// Panic: every voice, VST3 plug-in and plug-in source goes silent.
struct AllNotesOff {};

// Arms (with a shared buffer, which is emptied first) or disarms (Off) the
// recorder tap. Target: the send index or the instrument id.
struct SetRecorder {
  RecorderMode mode = RecorderMode::Off;
  std::uint64_t target = 0;
  SharedRecordBuffer buffer;
};

// Replaces the mixer's audio-clip list; it is prepared at the next block,
// into the room the list brings (made when the list is constructed).
struct SyncPlaylistClips {
  PlaylistClips clips;
};

// The scheduler's clock for the mixer: position in samples of the transport
// clock, play generation, tempo in BPM and play state.
// `lead_in` frames (at the mixer's rate) of a re-base are rendered before the
// clock reaches `position`, so that plug-in instruments, which sound one
// block after a note reaches them, get the notes at the new position in
// time (Mixer::apply_transport_sync).
struct TransportSync {
  std::uint64_t position = 0;
  std::uint64_t play_generation = 0;
  float tempo = 120.0f;
  bool playing = false;
  std::uint32_t lead_in = 0;
};

// Room for more instruments and buses in the mixer's tables; sent before the
// first command that addresses more than the mixer has room for
// (MixerRoomPlanner, chain_commands.hpp).
struct ProvideMixerRoom {
  MixerRoom room;
};

// Moves the parameters of an instrument's running built-in processor (its
// position among the rack's built-ins) to those of `kind`, keeping its state:
// automation changes a parameter without rebuilding the chain. Fixed size, so
// the scheduler sends it without allocating.
struct UpdateInstrumentEffect {
  std::uint64_t instrument = 0;
  std::uint64_t builtin_index = 0;
  model::EffectKind kind;
  std::optional<std::uint64_t> due{};  // transport frame it applies at (TimedEvents); none: at once
};

// An instrument's fader alone: what volume automation sends, so the channel's
// other settings (mute, solo, pan, sends) keep what the user last set.
struct SetInstrumentVolume {
  std::uint64_t instrument = 0;
  float volume = 1.0f;
  std::optional<std::uint64_t> due{};  // transport frame it applies at (TimedEvents); none: at once
};

// Moves the parameters of a running built-in processor of any rack (its
// position among the rack's built-ins) to those of `kind`, keeping its state:
// a knob drag on a bus, send or master effect changes the sound without
// rebuilding the chain. The instrument form is UpdateInstrumentEffect.
struct UpdateRackEffect {
  plugins::PluginRackTarget rack{plugins::PluginRackTarget::Master{}};
  std::uint64_t builtin_index = 0;
  model::EffectKind kind;
};

}  // namespace audio_commands

using AudioCommandVariant =
    std::variant<audio_commands::Trigger, audio_commands::SetInstrumentEffects, audio_commands::SetGlobalTuning,
                 audio_commands::SetInstrumentPluginProcessors, audio_commands::PluginNoteOn,
                 audio_commands::PluginNoteOff, audio_commands::SetPluginInstrumentProcessor,
                 audio_commands::SetInstrumentChannel, audio_commands::SetMasterVolume,
                 audio_commands::SetMasterEffects, audio_commands::SetSendEffects,
                 audio_commands::SetMasterPluginProcessors, audio_commands::SetSendPluginProcessors,
                 audio_commands::SetPluginParameter, audio_commands::SetBusEffects,
                 audio_commands::SetBusPluginProcessors, audio_commands::SetBusChannel,
                 audio_commands::SetBusRouting, audio_commands::AllNotesOff, audio_commands::SetRecorder,
                 audio_commands::SyncPlaylistClips, audio_commands::TransportSync,
                 audio_commands::ProvideMixerRoom, audio_commands::UpdateInstrumentEffect,
                 audio_commands::SetInstrumentVolume, audio_commands::UpdateRackEffect>;

struct AudioCommand : AudioCommandVariant {
  using Trigger = audio_commands::Trigger;
  using SetInstrumentEffects = audio_commands::SetInstrumentEffects;
  using SetGlobalTuning = audio_commands::SetGlobalTuning;
  using SetInstrumentPluginProcessors = audio_commands::SetInstrumentPluginProcessors;
  using PluginNoteOn = audio_commands::PluginNoteOn;
  using PluginNoteOff = audio_commands::PluginNoteOff;
  using SetPluginInstrumentProcessor = audio_commands::SetPluginInstrumentProcessor;
  using SetInstrumentChannel = audio_commands::SetInstrumentChannel;
  using SetMasterVolume = audio_commands::SetMasterVolume;
  using SetMasterEffects = audio_commands::SetMasterEffects;
  using SetSendEffects = audio_commands::SetSendEffects;
  using SetMasterPluginProcessors = audio_commands::SetMasterPluginProcessors;
  using SetSendPluginProcessors = audio_commands::SetSendPluginProcessors;
  using SetPluginParameter = audio_commands::SetPluginParameter;
  using SetBusEffects = audio_commands::SetBusEffects;
  using SetBusPluginProcessors = audio_commands::SetBusPluginProcessors;
  using SetBusChannel = audio_commands::SetBusChannel;
  using SetBusRouting = audio_commands::SetBusRouting;
  using AllNotesOff = audio_commands::AllNotesOff;
  using SetRecorder = audio_commands::SetRecorder;
  using SyncPlaylistClips = audio_commands::SyncPlaylistClips;
  using TransportSync = audio_commands::TransportSync;
  using ProvideMixerRoom = audio_commands::ProvideMixerRoom;
  using UpdateInstrumentEffect = audio_commands::UpdateInstrumentEffect;
  using SetInstrumentVolume = audio_commands::SetInstrumentVolume;
  using UpdateRackEffect = audio_commands::UpdateRackEffect;

  using AudioCommandVariant::AudioCommandVariant;
  using AudioCommandVariant::operator=;
};

static_assert(!std::is_copy_constructible_v<AudioCommand>, "a command owns its payload: move it");

static_assert(std::is_nothrow_move_constructible_v<AudioCommand>, "commands move through the ring without throwing");

}  // namespace quorindel::audio
