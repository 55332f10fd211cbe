/*
 * Moves a CLAP plug-in's state bytes and parameter values between saved records and a live
 * instance. State passes through the stream callbacks read_from and write_to, whose ctx points at
 * a local cursor or vector, so a stream is valid only during the load or save call it is handed
 * to. Parameter values are read into 0..1 snapshots and sent back as events in the plug-in's own
 * ranges. restore_clap_slot joins both on the way in, state first, because loading a state may
 * replace the parameter values.
 */
#include "plugins/clap_state.hpp"

#include <algorithm>
#include <cstring>

#include "core/utf8.hpp"
#include "plugins/clap_events.hpp"

namespace quorindel::plugins {

namespace {

struct ReadCursor {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

// Gives out at most what is left. With 10 bytes and position 8, a request for 4 copies 2, moves
// position to 10 and returns 2, and the next request returns 0. Position never passes the size, so
// the subtraction for `left` cannot wrap.
std::int64_t read_from(const clap::InputStream* stream, void* buffer, std::uint64_t size) {
  auto* cursor = static_cast<ReadCursor*>(stream->ctx);
  const std::size_t left = cursor->bytes.size() - cursor->position;
  const std::size_t n = size < left ? static_cast<std::size_t>(size) : left;
  if (n > 0 && buffer == nullptr) return -1;
  if (n > 0) std::memcpy(buffer, cursor->bytes.data() + cursor->position, n);
  cursor->position += n;
  return static_cast<std::int64_t>(n);
}

// Takes a block whole or refuses it with -1. A zero-size write succeeds even with a null buffer,
// and a size above INT64_MAX is refused because the signed return value could not report it.
std::int64_t write_to(const clap::OutputStream* stream, const void* buffer, std::uint64_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(stream->ctx);
  if (size == 0) return 0;
  if (buffer == nullptr || size > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  out->insert(out->end(), p, p + size);
  return static_cast<std::int64_t>(size);
}

// Text of a fixed-size field up to its first NUL (the whole field when none).
std::string_view field_text(const char* field, std::size_t size) {
  return std::string_view(field, ::strnlen(field, size));
}

}  // namespace

core::Result<void> load_clap_state(ClapInstance& instance, std::span<const std::uint8_t> state) {
  if (state.empty()) return {};
  const clap::PluginState* ext = instance.state();
  if (ext == nullptr) return {};
  ReadCursor cursor{state, 0};
  clap::InputStream stream{&cursor, &read_from};
  if (ext->load == nullptr || !ext->load(&instance.plugin(), &stream)) {
    return core::Failure{"CLAP state load failed (plugin refused the saved state)"};
  }
  return {};
}

std::vector<std::uint8_t> save_clap_state(ClapInstance& instance) {
  std::vector<std::uint8_t> out;
  const clap::PluginState* ext = instance.state();
  if (ext == nullptr || ext->save == nullptr) return out;
  clap::OutputStream stream{&out, &write_to};
  // A failed save may already have written some bytes, and a partial state must not pass for a
  // complete one.
  if (!ext->save(&instance.plugin(), &stream)) out.clear();
  return out;
}

std::vector<model::PluginParamSnapshot> clap_param_snapshots(ClapInstance& instance) {
  std::vector<model::PluginParamSnapshot> out;
  const clap::PluginParams* ext = instance.params();
  if (ext == nullptr || ext->count == nullptr || ext->get_info == nullptr || ext->get_value == nullptr) return out;
  const clap::Plugin* plugin = &instance.plugin();
  // The cap counts parameter indexes, not results: of 100 parameters with 3 unreadable among the
  // first 64, 61 snapshots come back, and nothing after index 63 is tried in their place.
  const std::uint32_t n = std::min(ext->count(plugin), kMaxClapParamSnapshots);
  for (std::uint32_t i = 0; i < n; ++i) {
    clap::ParamInfo info{};
    if (!ext->get_info(plugin, i, &info)) continue;
    double plain = 0.0;
    if (!ext->get_value(plugin, info.id, &plain)) continue;
    model::PluginParamSnapshot snap;
    snap.id = info.id;
    const std::string_view name = field_text(info.name, sizeof info.name);
    if (core::is_valid_utf8(name)) snap.name = std::string(name);
    const ClapParamRange range{info.id, info.min_value, info.max_value, (info.flags & clap::kParamIsStepped) != 0,
                               info.cookie};
    snap.normalized = clap_normalized_value(range, plain);
    if (ext->value_to_text != nullptr) {
      char text[64] = {};
      if (ext->value_to_text(plugin, info.id, plain, text, sizeof text)) {
        const std::string_view shown = field_text(text, sizeof text);
        if (core::is_valid_utf8(shown)) snap.display = std::string(shown);
      }
    }
    out.push_back(std::move(snap));
  }
  return out;
}

std::size_t apply_clap_param_snapshots(ClapInstance& instance, std::span<const model::PluginParamSnapshot> params) {
  const clap::PluginParams* ext = instance.params();
  if (params.empty() || ext == nullptr || ext->flush == nullptr || instance.is_processing()) return 0;
  // Sized for one value event per saved parameter, so ids skipped below only leave room unused.
  ClapInputEventList in(params.size(), params.size() * sizeof(clap::EventParamValue));
  for (const auto& p : params) {
    const ClapParamRange* range = instance.find_param_range(p.id);
    if (range == nullptr) continue;
    clap::EventParamValue e{};
    e.header.size = sizeof e;
    e.header.type = clap::kEventParamValue;
    e.header.space_id = clap::kCoreEventSpaceId;
    e.param_id = p.id;
    e.cookie = range->cookie;
    // For an unstepped gain of -60..12 dB, a saved 0.5 goes out as -24 dB.
    e.value = clap_plain_value(*range, p.normalized);
    in.push(e.header);
  }
  if (in.size() == 0) return 0;
  // Whatever the plug-in reports during the flush lands in this local list and is dropped on
  // return.
  ClapOutputEventList out(64, 64 * 64);
  instance.flush_params(in.events(), out.events());
  return in.size();
}

core::Result<void> restore_clap_slot(ClapInstance& instance, const model::HostedPlugin& record) {
  core::Result<void> loaded = load_clap_state(instance, record.state);
  apply_clap_param_snapshots(instance, record.params);
  return loaded;
}

void process_clap_silent_block(ClapInstance& instance) {
  if (!instance.is_active() || instance.is_processing()) return;
  // A refused start ends here, so stop_processing below runs only after a start that succeeded.
  if (!instance.start_processing()) return;
  constexpr std::uint32_t kFrames = 64;
  ClapAudioBlock block(instance.port_layout(), kFrames);
  ClapInputEventList in(1, 256);
  ClapOutputEventList out(1024, 64 * 1024);
  instance.process(block.process_record(0, kFrames, nullptr, in.events(), out.events()));
  instance.stop_processing();
}

}  // namespace quorindel::plugins
