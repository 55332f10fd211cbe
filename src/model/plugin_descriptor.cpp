/*
 * Converts plug-in descriptors and their category to and from JSON, and answers two questions
 * about a descriptor: its label and its format. One name table serves both directions of the
 * category form. Descriptor reading goes key by key through a record reader given the header's
 * field list, so that list and the reads here must change together.
 */
#include "model/plugin_descriptor.hpp"

#include "core/json_record.hpp"

namespace quorindel::model {

namespace {

// These strings are the stored form of the category, so renaming one changes what existing JSON
// can be read as.
constexpr std::array<std::pair<std::string_view, PluginCategory>, 3> kCategories{{
    {"Instrument", PluginCategory::Instrument},
    {"Effect", PluginCategory::Effect},
    {"Both", PluginCategory::Both},
}};

}  // namespace

std::string display_name(const PluginDescriptor& d) {
  if (d.vendor.empty()) return d.name;
  return d.vendor + " - " + d.name;
}

bool is_clap(const PluginDescriptor& d) {
  // The tag alone is enough, whatever the path looks like. Without it the path suffix decides, and
  // that comparison is case-sensitive: ".CLAP" does not match.
  for (const auto& tag : d.tags)
    if (tag == "CLAP") return true;
  return d.path.ends_with(".clap");
}

core::Json to_json_value(PluginCategory c) { return core::write_unit_enum(c, kCategories); }

void from_json_value(const core::Json& v, PluginCategory& c) {
  c = core::read_unit_enum(v, "PluginCategory", kCategories);
}

core::Json to_json_value(const PluginDescriptor& d) {
  return core::RecordWriter()
      .field("id", d.id)
      .field("name", d.name)
      .field("vendor", d.vendor)
      .field("path", d.path)
      .field("category", d.category)
      .field("audio_inputs", d.audio_inputs)
      .field("audio_outputs", d.audio_outputs)
      .field("supports_midi_input", d.supports_midi_input)
      .field("version", d.version)
      .field("tags", d.tags)
      .field("clap_plugin_id", d.clap_plugin_id)
      .take();
}

void from_json_value(const core::Json& v, PluginDescriptor& d) {
  core::RecordReader r(v, "PluginDescriptor", kPluginDescriptorFields);
  d.id = r.required<std::string>("id");
  d.name = r.required<std::string>("name");
  d.vendor = r.required<std::string>("vendor");
  d.path = r.required<std::string>("path");
  d.category = r.required<PluginCategory>("category");
  d.audio_inputs = r.required<std::uint32_t>("audio_inputs");
  d.audio_outputs = r.required<std::uint32_t>("audio_outputs");
  d.supports_midi_input = r.required<bool>("supports_midi_input");
  // Read as optional, so a descriptor without a known version stays distinct from one with an
  // empty version string.
  d.version = r.optional<std::string>("version");
  d.tags = r.required<std::vector<std::string>>("tags");
  d.clap_plugin_id = r.optional<std::string>("clap_plugin_id");
}

}  // namespace quorindel::model
