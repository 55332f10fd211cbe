/*
 * Gives a VST3 test bundle its module entry points and class factory, and keeps one global record
 * through which a test looks into the plug-in. The host enters the module, asks for the factory
 * and creates classes from the table that the bundle's own source returns from bundle_classes().
 * While the host drives those objects, the record_ helpers note what it passed in, and the test
 * reads the record through an exported pointer. The entry points are defined here without inline,
 * so just one source of a bundle may include this header.
 */
#pragma once
// Shared pieces of the VST3 test bundles, built from our own declarations of
// the interface: the exported entry points and test record, the factory, a
// memory of the host's calls, and stream helpers.

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/vst3/implements.hpp"
#include "plugins/vst3/text.hpp"
#include "test_record.hpp"

#ifdef _WIN32
// C linkage keeps the names unmangled, so they can be looked up by name in the loaded module.
#define QUORINDEL_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbol exported even when the build hides symbols.
#define QUORINDEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace quorindel::testing::vst3_bundle {

using namespace quorindel::plugins::vst3;

inline Vst3TestRecord g_record;

inline void record_event(const Event& e) {
  // Events past the first 256 are dropped, so a count of 256 means that many or more.
  if (g_record.event_count >= 256) return;
  Vst3TestEvent& out = g_record.events[g_record.event_count++];
  // These two fields are all that is kept of an event type without a branch below; the branches
  // replace the whole entry.
  out.type = e.type;
  out.sample_offset = e.sample_offset;
  if (e.type == kNoteOnEvent) {
    out = {e.type, e.note_on.channel, e.note_on.pitch, e.note_on.velocity, e.sample_offset, e.note_on.note_id,
           e.note_on.tuning};
  } else if (e.type == kNoteOffEvent) {
    out = {e.type, e.note_off.channel, e.note_off.pitch, e.note_off.velocity, e.sample_offset, e.note_off.note_id,
           e.note_off.tuning};
  } else if (e.type == kPolyPressureEvent) {
    out = {e.type, e.poly_pressure.channel, e.poly_pressure.pitch, e.poly_pressure.pressure, e.sample_offset,
           e.poly_pressure.note_id, 0.0f};
  }
}

inline void record_param(ParamId id, double value) {
  // As with events, the count stops at the limit, and later changes leave no trace.
  if (g_record.param_count >= 512) return;
  g_record.params[g_record.param_count++] = {id, value};
}

inline void record_context(const ProcessData& data) {
  ++g_record.blocks;
  g_record.last_num_samples = data.num_samples;
  g_record.last_num_inputs = data.num_inputs;
  g_record.last_num_outputs = data.num_outputs;
  // A block without a context leaves these fields alone, so they describe the last block that had
  // one.
  if (const ProcessContext* c = data.process_context) {
    g_record.context_state = c->state;
    g_record.context_tempo = c->tempo;
    g_record.context_sample_rate = c->sample_rate;
    g_record.context_project_samples = c->project_time_samples;
    g_record.context_project_music = c->project_time_music;
    g_record.context_bar_position = c->bar_position_music;
    g_record.context_tsig_num = c->time_sig_numerator;
    g_record.context_tsig_den = c->time_sig_denominator;
  }
}

// Reads the last value of every parameter queue of the block.
template <class F>
void for_each_param_change(IParameterChanges* changes, F&& f) {
  if (changes == nullptr) return;
  for (int32 i = 0; i < changes->get_parameter_count(); ++i) {
    IParamValueQueue* q = changes->get_parameter_data(i);
    if (q == nullptr || q->get_point_count() <= 0) continue;
    int32 offset = 0;
    ParamValue value = 0.0;
    // Points are ordered by sample offset, so the last one is the value in force at the end of the
    // block: points (0, 0.2) and (32, 0.8) give a single call with 0.8.
    if (q->get_point(q->get_point_count() - 1, offset, value) == kResultOk) f(q->get_parameter_id(), value);
  }
}

// Sets the flag on a match and does not clear it on a mismatch, so one good context is enough
// until the record is reset.
inline void check_host_context(FUnknown* context) {
  Ptr<IHostApplication> host = query<IHostApplication>(context);
  if (!host) return;
  String128 name{};
  if (host->get_name(name) == kResultOk && from_utf16(name, 128) == std::string("Quorindel")) {
    g_record.host_name_ok = 1;
  }
}

// A double in the stream; false unless exactly 8 bytes are left.
inline bool read_double(IBStream* s, double& value) {
  if (s == nullptr) return false;
  int32 got = 0;
  if (s->read(&value, 8, &got) != kResultOk || got != 8) return false;
  char extra = 0;
  // Zeroed again because the read above left 8 in it, and a stream at its end might not write the
  // count.
  got = 0;
  s->read(&extra, 1, &got);
  return got == 0;
}

inline bool write_double(IBStream* s, double value) {
  int32 put = 0;
  return s != nullptr && s->write(&value, 8, &put) == kResultOk && put == 8;
}

// Counts live objects in the record.
struct Counted {
  Counted() { ++g_record.live_objects; }
  ~Counted() { --g_record.live_objects; }
  // A copied object would be counted down at its destruction without having been counted up.
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

struct ClassEntry {
  Tuid cid;
  const char* category;
  const char* name;
  const char* sub_categories;
  FUnknown* (*create)();   // one reference
};

// The factory of a bundle: lists its classes and creates them.
class Factory final : public Implements<IPluginFactory3>, Counted {
 public:
  explicit Factory(std::vector<ClassEntry> classes) : classes_(std::move(classes)) {}

  tresult get_factory_info(PFactoryInfo* info) override {
    if (info == nullptr) return kInvalidArgument;
    *info = PFactoryInfo{};
    std::strcpy(info->vendor, "Quorindel Tests");
    return kResultOk;
  }
  int32 count_classes() override { return static_cast<int32>(classes_.size()); }
  tresult get_class_info(int32 index, PClassInfo* info) override {
    if (info == nullptr || index < 0 || index >= count_classes()) return kInvalidArgument;
    const ClassEntry& c = classes_[static_cast<std::size_t>(index)];
    *info = PClassInfo{};
    std::memcpy(info->cid, c.cid.data(), 16);
    info->cardinality = kManyInstances;
    // The struct was zeroed above and the copy stops one byte short, so an overlong text is cut
    // but still terminated.
    std::strncpy(info->category, c.category, sizeof info->category - 1);
    std::strncpy(info->name, c.name, sizeof info->name - 1);
    return kResultOk;
  }
  tresult create_instance(FIDString cid, FIDString iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    for (const ClassEntry& c : classes_) {
      if (!iid_equal(cid, c.cid)) continue;
      FUnknown* object = c.create();
      // The object starts with one reference. A successful query adds the caller's own, so the
      // release below leaves the caller as sole owner; after a failed query the same release
      // destroys the object.
      const tresult r = object->query_interface(iid, obj);
      object->release();
      return r;
    }
    return kNoInterface;
  }
  tresult get_class_info2(int32 index, PClassInfo2* info) override {
    if (info == nullptr || index < 0 || index >= count_classes()) return kInvalidArgument;
    const ClassEntry& c = classes_[static_cast<std::size_t>(index)];
    *info = PClassInfo2{};
    std::memcpy(info->cid, c.cid.data(), 16);
    info->cardinality = kManyInstances;
    std::strncpy(info->category, c.category, sizeof info->category - 1);
    std::strncpy(info->name, c.name, sizeof info->name - 1);
    std::strncpy(info->sub_categories, c.sub_categories, sizeof info->sub_categories - 1);
    return kResultOk;
  }
  tresult get_class_info_unicode(int32, PClassInfoW*) override { return kNotImplemented; }
  tresult set_host_context(FUnknown*) override { return kResultOk; }

 private:
  std::vector<ClassEntry> classes_;
};

std::vector<ClassEntry> bundle_classes();

inline void fill_bus(BusInfo& bus, MediaType type, BusDirection dir, int32 channels, const char* name,
                     uint32 flags) {
  // Clears fields that a caller's reused struct may still hold from another bus.
  bus = BusInfo{};
  bus.media_type = type;
  bus.direction = dir;
  bus.channel_count = channels;
  to_utf16(name, bus.name, 128);
  bus.bus_type = kMain;
  bus.flags = flags;
}

}  // namespace quorindel::testing::vst3_bundle

// Entry points of every bundle (a Windows module's are InitDll and ExitDll).
#ifdef _WIN32
QUORINDEL_EXPORT bool InitDll() {
  ++quorindel::testing::vst3_bundle::g_record.module_entries;
  return true;
}
QUORINDEL_EXPORT bool ExitDll() {
  --quorindel::testing::vst3_bundle::g_record.module_entries;
  return true;
}
#else
QUORINDEL_EXPORT bool ModuleEntry(void*) {
  // A balance, not a total: it is back at 0 when each entry has been matched by an exit.
  ++quorindel::testing::vst3_bundle::g_record.module_entries;
  return true;
}
QUORINDEL_EXPORT bool ModuleExit() {
  --quorindel::testing::vst3_bundle::g_record.module_entries;
  return true;
}
#endif
QUORINDEL_EXPORT quorindel::plugins::vst3::IPluginFactory* GetPluginFactory() {
  using namespace quorindel::testing::vst3_bundle;
  // Each call makes a new factory and hands its one reference to the host; until released it
  // counts as a live object.
  return new Factory(bundle_classes());
}
QUORINDEL_EXPORT quorindel::testing::Vst3TestRecord* quorindel_vst3_test_record() {
  return &quorindel::testing::vst3_bundle::g_record;
}
QUORINDEL_EXPORT void quorindel_vst3_test_reset() {
  auto& r = quorindel::testing::vst3_bundle::g_record;
  // Objects and module entries that exist now will be counted down later, so clearing these two
  // counts would take them below zero.
  const int live = r.live_objects;
  const int entries = r.module_entries;
  r = quorindel::testing::Vst3TestRecord{};
  r.live_objects = live;
  r.module_entries = entries;
}
