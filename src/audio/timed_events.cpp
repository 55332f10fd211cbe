#include "audio/timed_events.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "audio/audio_callback.hpp"

namespace quorindel::audio {

namespace {

const AudioCommandVariant& variant_of(const AudioCommand& c) noexcept {
  return static_cast<const AudioCommandVariant&>(c);
}

// The instrument whose plug-in source a note addresses; none for a voice.
std::optional<std::uint64_t> plugin_note_instrument(const AudioCommand& c) noexcept {
  if (const auto* on = std::get_if<AudioCommand::PluginNoteOn>(&variant_of(c))) return on->instrument;
  if (const auto* off = std::get_if<AudioCommand::PluginNoteOff>(&variant_of(c))) return off->instrument;
  return std::nullopt;
}

// The due frame of a timed command, const or not; null when it has none.
template <class Variant>
auto due_of(Variant& v) noexcept -> decltype(&std::get_if<AudioCommand::Trigger>(&v)->due) {
  if (auto* t = std::get_if<AudioCommand::Trigger>(&v)) return t->due ? &t->due : nullptr;
  if (auto* on = std::get_if<AudioCommand::PluginNoteOn>(&v)) return on->due ? &on->due : nullptr;
  if (auto* off = std::get_if<AudioCommand::PluginNoteOff>(&v)) return off->due ? &off->due : nullptr;
  if (auto* m = std::get_if<AudioCommand::SetMasterVolume>(&v)) return m->due ? &m->due : nullptr;
  if (auto* i = std::get_if<AudioCommand::SetInstrumentVolume>(&v)) return i->due ? &i->due : nullptr;
  if (auto* p = std::get_if<AudioCommand::SetPluginParameter>(&v)) return p->due ? &p->due : nullptr;
  if (auto* e = std::get_if<AudioCommand::UpdateInstrumentEffect>(&v)) return e->due ? &e->due : nullptr;
  return nullptr;
}

}  // namespace

const std::optional<std::uint64_t>* due_frame_of(const AudioCommand& command) noexcept {
  return due_of(variant_of(command));
}

TimedEvents::TimedEvents(std::size_t room) { events_.reserve(room); }

void TimedEvents::add(Mixer& mixer, AudioCommand&& command, const CommandContext& context) {
  const std::optional<std::uint64_t>* due = due_frame_of(command);
  if (due == nullptr || events_.size() == events_.capacity()) {
    if (due != nullptr) ++overflow_;
    apply_audio_command(mixer, std::move(command), context);
    return;
  }
  constexpr auto kLast = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
  auto frame = static_cast<std::int64_t>(std::min(transport_to_mixer_position(**due, mixer.sample_rate()), kLast));
  // A note goes out the mixer's compensated latency early, a plug-in note
  // its source's latency earlier still (before frame 0 of the clock too: the
  // lead-in frames of a re-base are there for it). Values (volumes,
  // parameters) act where the sound already is: on their frame.
  const bool note = std::holds_alternative<AudioCommand::Trigger>(variant_of(command)) ||
                    plugin_note_instrument(command).has_value();
  if (note) frame -= static_cast<std::int64_t>(mixer.event_lead_frames(plugin_note_instrument(command)));
  // After every event of the same frame: arrival order is kept.
  const auto at = std::upper_bound(events_.begin(), events_.end(), frame,
                                   [](std::int64_t f, const Entry& e) { return f < e.frame; });
  events_.insert(at, Entry{frame, std::move(command)});  // within the room: no allocation
}

void TimedEvents::restart(Mixer& mixer, const CommandContext& context) {
  for (Entry& e : events_) {
    if (std::holds_alternative<AudioCommand::PluginNoteOff>(variant_of(e.command))) {
      apply_audio_command(mixer, std::move(e.command), context);
    }
  }
  events_.clear();
}

void TimedEvents::retime(const Mixer& mixer, double ratio) noexcept {
  const std::uint32_t rate = mixer.sample_rate();
  for (Entry& e : events_) {
    std::optional<std::uint64_t>* due = due_of(static_cast<AudioCommandVariant&>(e.command));
    if (due == nullptr || !*due) continue;
    const std::uint64_t before = **due;
    const std::uint64_t after = retime_frame(before, ratio);
    **due = after;
    // The event keeps the lead it was given; only its frame moves.
    e.frame += static_cast<std::int64_t>(transport_to_mixer_position(after, rate)) -
               static_cast<std::int64_t>(transport_to_mixer_position(before, rate));
  }
  // Leads differ between kinds of event, so the order may change a little:
  // an insertion sort puts it right in place, keeping arrival order within a
  // frame, with no allocation.
  for (std::size_t i = 1; i < events_.size(); ++i) {
    for (std::size_t j = i; j > 0 && events_[j].frame < events_[j - 1].frame; --j) {
      std::swap(events_[j], events_[j - 1]);
    }
  }
}

std::int64_t TimedEvents::landing(std::int64_t frame, std::uint64_t block_start, std::uint32_t lead_in) noexcept {
  constexpr auto kLast = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
  const auto start = static_cast<std::int64_t>(std::min(block_start, kLast));
  return frame - start + std::int64_t{lead_in};
}

std::int64_t TimedEvents::next_frame(std::uint64_t block_start, std::uint32_t lead_in) const noexcept {
  if (events_.empty()) return std::numeric_limits<std::int64_t>::max();
  return landing(events_.front().frame, block_start, lead_in);
}

void TimedEvents::apply_due(Mixer& mixer, std::uint64_t block_start, std::uint32_t lead_in, std::int64_t frame,
                            const CommandContext& context) {
  std::size_t taken = 0;
  while (taken < events_.size()) {
    const std::int64_t at = landing(events_[taken].frame, block_start, lead_in);
    if (at > frame) break;
    if (at < 0) ++late_;
    apply_audio_command(mixer, std::move(events_[taken].command), context);
    ++taken;
  }
  // The applied events leave from the front, within the room.
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(taken));
}

}  // namespace quorindel::audio
