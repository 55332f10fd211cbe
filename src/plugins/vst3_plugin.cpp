// Index: [SECTION] state container, module, classes, loading, running (processing
// start/stop and release), state and parameters.

#include "plugins/vst3_plugin.hpp"


#include <algorithm>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "platform/shared_library.hpp"
#include "plugins/vst3/text.hpp"
#include "plugins/vst3_host_objects.hpp"

namespace quorindel::plugins {

using namespace vst3;

// [SECTION] state container ---------------------------------------------------

namespace {

// A container starts with these four bytes, and decoding compares them before it reads anything
// else.
constexpr std::uint8_t kStateMagic[4] = {'Q', 'V', 'S', '3'};
// Decoding accepts exactly this number, so a change to the layout needs a new one; otherwise
// existing saved states would be read with the wrong offsets.
constexpr std::uint32_t kStateVersion = 1;

// Writes `n` little-endian bytes of `v` at `at`.
void put_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int n) {
  // The lowest byte goes first: 300 (0x012C) written with n = 4 becomes 2C 01 00 00. The buffer is
  // not grown here, so the caller must have sized it to hold at + n bytes.
  for (int i = 0; i < n; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Inverse of put_le: the bytes 2C 01 00 00 give 44 + 1 * 256 = 300. Bounds are the caller's job.
// Each byte is widened to 64 bits before the shift, because the upper half of an 8-byte length
// shifts by 32 and more.
std::uint64_t get_le(std::span<const std::uint8_t> bytes, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint64_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
  return v;
}

}  // namespace

// The fixed part is 24 bytes: 4 magic, 4 version and two 8-byte lengths. With a 3-byte component
// and a 2-byte controller the result has 29 bytes: component length at 8, its data at 16 to 18,
// controller length at 19, its data at 27 and 28. An empty part still writes its length, as zero.
std::vector<std::uint8_t> encode_vst3_state(std::span<const std::uint8_t> component,
                                            std::span<const std::uint8_t> controller) {
  // Laid out in a buffer of the final size (magic, version, two lengths).
  std::vector<std::uint8_t> out(24 + component.size() + controller.size());
  std::copy(std::begin(kStateMagic), std::end(kStateMagic), out.begin());
  put_le(out, 4, kStateVersion, 4);
  put_le(out, 8, component.size(), 8);
  std::copy(component.begin(), component.end(), out.begin() + 16);
  const std::size_t at = 16 + component.size();
  put_le(out, at, controller.size(), 8);
  std::copy(controller.begin(), controller.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 8));
  return out;
}

// Walks the layout that encode_vst3_state writes and checks the remaining size before each read.
// For the 29-byte example the cursor goes 8, 16, 19, 27, 29 and has to finish exactly at the end.
std::optional<Vst3StateParts> decode_vst3_state(std::span<const std::uint8_t> bytes) {
  // Sixteen bytes cover the magic, the version and the first length, so the version can be read
  // below without a further size check.
  if (bytes.size() < 16 || !std::equal(std::begin(kStateMagic), std::end(kStateMagic), bytes.begin())) {
    return std::nullopt;
  }
  if (get_le(bytes, 4, 4) != kStateVersion) return std::nullopt;
  std::size_t at = 8;
  Vst3StateParts parts;
  // The order of the two targets is the order of the parts in the container; swapping them would
  // hand the controller's bytes to the component.
  for (std::vector<std::uint8_t>* part : {&parts.component, &parts.controller}) {
    if (bytes.size() - at < 8) return std::nullopt;
    const std::uint64_t n = get_le(bytes, at, 8);
    at += 8;
    // The length is compared with what remains, not added to the cursor first: a huge stored n
    // could wrap the sum around and pass the test.
    if (n > bytes.size() - at) return std::nullopt;
    part->assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += static_cast<std::size_t>(n);
  }
  // Trailing bytes make the container invalid, just as missing ones do.
  if (at != bytes.size()) return std::nullopt;
  return parts;
}

// [SECTION] module ------------------------------------------------------------

int Vst3BusLayout::input_channels() const {
  // Sums over the buses: a stereo main input with a mono side input gives 3. This total also sizes
  // the pointer table that Vst3BlockBuses fills.
  int n = 0;
  for (int c : inputs) n += c;
  return n;
}

int Vst3BusLayout::output_channels() const {
  int n = 0;
  for (int c : outputs) n += c;
  return n;
}

// The queries take an error_code, so a path that cannot be examined ends as nullopt and not as an
// exception.
std::optional<std::filesystem::path> vst3_module_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    if (std::filesystem::exists(path, ec)) return path;
    return std::nullopt;
  }
  const std::filesystem::path arch_dir = path / "Contents" / platform::kVst3ArchitectureFolder;
  // The extension is appended, not replaced, so that dots in the name survive: My.Synth.vst3 has
  // the stem My.Synth, and replacing its extension would lose the Synth part.
  std::filesystem::path named = arch_dir / path.stem();
  named += platform::kVst3ModuleExtension;
  if (std::filesystem::is_regular_file(named, ec)) return named;
  // Directory order is unspecified, so the smallest path is kept; the same bundle then gives the
  // same module on each call. A missing architecture folder yields no entries and therefore
  // nullopt.
  std::optional<std::filesystem::path> first;
  for (const auto& entry : std::filesystem::directory_iterator(arch_dir, ec)) {
    if (entry.path().extension() == platform::kVst3ModuleExtension && (!first || entry.path() < *first)) {
      first = entry.path();
    }
  }
  return first;
}

// The module object exists before the library is opened and takes the handle at once, so each
// later failure return closes the library through the destructor.
core::Result<std::shared_ptr<Vst3Module>> Vst3Module::open(const std::filesystem::path& path) {
  const auto file = vst3_module_file(path);
  if (!file) return core::Failure{"no module file in the plug-in bundle"};
  std::shared_ptr<Vst3Module> module(new Vst3Module());
  module->library_path_ = *file;
  auto opened = platform::open_shared_library(*file);
  if (!opened.ok()) return core::Failure{fmt::format("cannot open the module: {}", opened.error())};
  module->handle_ = *opened;
  if (platform::shared_library_symbol(module->handle_, kGetFactoryName) == nullptr) {
    return core::Failure{"the module exports no GetPluginFactory"};
  }
  // The entry function is optional: a module without it counts as entered, while one whose entry
  // function reports failure is refused.
  if (void* entry = platform::shared_library_symbol(module->handle_, kModuleEntryName)) {
    if (!call_module_entry(entry, module->handle_)) {
      return core::Failure{fmt::format("the module's {} failed", kModuleEntryName)};
    }
  }
  // Set only after the entry step, because the destructor calls the module's exit function on the
  // strength of this flag.
  module->entered_ = true;
  return module;
}

// The exit function runs while the library is still mapped, and only if the entry step was passed.
// Its exceptions are swallowed, since one leaving a destructor would end the program.
Vst3Module::~Vst3Module() {
  if (handle_ == nullptr) return;
  if (entered_) {
    if (void* exit = platform::shared_library_symbol(handle_, kModuleExitName)) {
      try {
        reinterpret_cast<ModuleExitProc>(exit)();
      } catch (...) {
      }
    }
  }
  platform::close_shared_library(handle_);
}

// The exported function hands out a counted reference, which adopt takes over without adding
// another. The symbol is looked up on each call, so each call gives the caller a reference of its
// own.
Ptr<IPluginFactory> Vst3Module::factory() const {
  void* sym = platform::shared_library_symbol(handle_, kGetFactoryName);
  if (sym == nullptr) return {};
  return Ptr<IPluginFactory>::adopt(reinterpret_cast<GetFactoryProc>(sym)());
}

// [SECTION] classes -----------------------------------------------------------

std::vector<Vst3ClassInfo> list_vst3_classes(IPluginFactory& factory) {
  std::string factory_vendor;
  PFactoryInfo factory_info{};
  if (factory.get_factory_info(&factory_info) == kResultOk) {
    factory_vendor = fixed_field(factory_info.vendor, sizeof factory_info.vendor);
  }
  // Both newer interfaces are optional; a null result sends the loop below to the older records.
  const auto f2 = query<IPluginFactory2>(&factory);
  const auto f3 = query<IPluginFactory3>(&factory);
  // Text that is not valid UTF-16 becomes an empty string, so one bad field does not lose the
  // class.
  const auto utf16 = [](const char16* text, std::size_t n) { return from_utf16(text, n).value_or(std::string()); };
  std::vector<Vst3ClassInfo> out;
  // A negative count from the plug-in is treated as an empty factory.
  const int32 count = std::max<int32>(0, factory.count_classes());
  for (int32 i = 0; i < count; ++i) {
    // The richest record that the factory delivers wins, decided class by class: UTF-16, then the
    // extended 8-bit record, then the basic one. The basic record fills only identifier, category
    // and name, so sub-categories and version stay empty there.
    Vst3ClassInfo c;
    PClassInfoW w{};
    PClassInfo2 info2{};
    PClassInfo info{};
    if (f3 && f3->get_class_info_unicode(i, &w) == kResultOk) {
      std::memcpy(c.cid.data(), w.cid, 16);
      c.category = fixed_field(w.category, sizeof w.category);
      c.name = utf16(w.name, std::size(w.name));
      c.vendor = utf16(w.vendor, std::size(w.vendor));
      c.sub_categories = fixed_field(w.sub_categories, sizeof w.sub_categories);
      c.version = utf16(w.version, std::size(w.version));
    } else if (f2 && f2->get_class_info2(i, &info2) == kResultOk) {
      std::memcpy(c.cid.data(), info2.cid, 16);
      c.category = fixed_field(info2.category, sizeof info2.category);
      c.name = fixed_field(info2.name, sizeof info2.name);
      c.vendor = fixed_field(info2.vendor, sizeof info2.vendor);
      c.sub_categories = fixed_field(info2.sub_categories, sizeof info2.sub_categories);
      c.version = fixed_field(info2.version, sizeof info2.version);
    } else if (factory.get_class_info(i, &info) == kResultOk) {
      std::memcpy(c.cid.data(), info.cid, 16);
      c.category = fixed_field(info.category, sizeof info.category);
      c.name = fixed_field(info.name, sizeof info.name);
    } else {
      // An unreadable class is left out, so a position in the result need not equal the factory's
      // own index.
      continue;
    }
    if (c.vendor.empty()) c.vendor = factory_vendor;
    out.push_back(std::move(c));
  }
  return out;
}

std::string vst3_class_id_text(const Tuid& cid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (const char8 byte : cid) {
    // The cast to unsigned comes before the shift; a negative char would otherwise give a negative
    // table index. The byte 0x84 becomes the digits 8 and 4.
    const auto b = static_cast<uint8>(byte);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// Exactly 32 digits are accepted, without braces, dashes or spaces. The digits 84 give 8 * 16 + 4
// = 132, the byte that vst3_class_id_text prints as 84 again.
std::optional<Tuid> parse_vst3_class_id(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  const auto digit = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
  };
  Tuid cid{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = digit(text[2 * i]);
    const int lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    cid[i] = static_cast<char8>(static_cast<uint8>(hi * 16 + lo));
  }
  return cid;
}

// [SECTION] loading -----------------------------------------------------------

core::Result<std::unique_ptr<Vst3Plugin>> load_vst3_plugin(const std::filesystem::path& path,
                                                           const Vst3LoadSettings& settings) {
  // Owned from the start: when load fails or throws, destroying the object runs teardown, which
  // undoes just the steps that were reached.
  std::unique_ptr<Vst3Plugin> plugin(new Vst3Plugin());
  if (auto r = plugin->load(path, settings); !r) return core::Failure{r.error()};
  return plugin;
}

// Each step that needs undoing sets its flag right after it succeeds, and teardown reads those
// flags. A new step should follow the same pattern, or a load that fails halfway would release too
// much or too little.
core::Result<void> Vst3Plugin::load(const std::filesystem::path& path, const Vst3LoadSettings& settings) {
  settings_ = settings;
  auto module = Vst3Module::open(path);
  if (!module) return core::Failure{module.error()};
  module_ = std::move(module.value());
  host_ = make_object<Vst3HostApplication>();
  handler_ = make_object<Vst3ComponentHandler>();

  factory_ = module_->factory();
  if (!factory_) return core::Failure{"GetPluginFactory returned no factory"};
  // Done before the classes are listed or created, so the factory already knows its host by then.
  if (auto f3 = query<IPluginFactory3>(factory_.get())) f3->set_host_context(host_.get());

  // The requested audio module class, or the first one.
  std::optional<Tuid> cid;
  for (const Vst3ClassInfo& info : list_vst3_classes(*factory_)) {
    if (info.category != kAudioModuleClass) continue;
    // With a requested identifier, other audio classes are passed over and there is no fallback to
    // the first one; the load fails with that identifier in its text.
    if (settings_.class_id && info.cid != *settings_.class_id) continue;
    cid = info.cid;
    class_name_ = info.name;
    sub_categories_ = info.sub_categories;
    break;
  }
  if (!cid) {
    if (settings_.class_id) {
      return core::Failure{fmt::format("the factory has no audio module class {}", vst3_class_id_text(*settings_.class_id))};
    }
    return core::Failure{"the factory has no audio module class"};
  }

  void* obj = nullptr;
  if (factory_->create_instance(cid->data(), IComponent::iid.data(), &obj) != kResultOk || obj == nullptr) {
    return core::Failure{"cannot create the audio module"};
  }
  component_ = Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
  if (component_->initialize(host_.get()) != kResultOk) {
    return core::Failure{"the audio module failed to initialize"};
  }
  // From here on teardown owes the component a terminate call; a component that failed to
  // initialize is released without one.
  component_initialized_ = true;
  processor_ = query<IAudioProcessor>(component_.get());
  if (!processor_) return core::Failure{"the audio module has no audio processor"};

  // The controller: the component itself, or the class it names.
  controller_ = query<IEditController>(component_.get());
  if (!controller_) {
    char8 controller_cid[16] = {};
    if (component_->get_controller_class_id(controller_cid) == kResultOk) {
      void* c = nullptr;
      if (factory_->create_instance(controller_cid, IEditController::iid.data(), &c) == kResultOk && c != nullptr) {
        // Adopted into a local first: controller_ is set only once initialization succeeded. If
        // creation or initialization fails, the load goes on without a controller, and
        // parameters() reports that later.
        auto controller = Ptr<IEditController>::adopt(static_cast<IEditController*>(c));
        if (controller->initialize(host_.get()) == kResultOk) {
          controller_ = std::move(controller);
          controller_initialized_ = true;
          separate_controller_ = true;
        } else {
          controller->terminate();
        }
      }
    }
  }
  // These steps apply only to two distinct objects. They have separate state, so they are
  // connected and the controller is given the component's current values.
  if (separate_controller_) {
    component_point_ = query<IConnectionPoint>(component_.get());
    controller_point_ = query<IConnectionPoint>(controller_.get());
    if (component_point_ && controller_point_) {
      component_point_->connect(controller_point_.get());
      controller_point_->connect(component_point_.get());
      connected_ = true;
    }
    auto stream = make_object<Vst3MemoryStream>();
    if (component_->get_state(stream.get()) == kResultOk) {
      // Writing left the stream position at the end; without the rewind the controller would read
      // nothing.
      stream->seek(0, kSeekSet, nullptr);
      controller_->set_component_state(stream.get());
    }
  }
  if (controller_) {
    controller_->set_component_handler(handler_.get());
    handler_set_ = true;
    midi_mapping_ = query<IMidiMapping>(controller_.get());
    // Some plug-ins offer the MIDI mapping on the component, so it is asked second. The pointer
    // may stay null, and the runner then builds no controller map.
    if (!midi_mapping_) midi_mapping_ = query<IMidiMapping>(component_.get());
  }

  // Buses, processing setup and activation must come in this order: VST3 allows arrangements and
  // setup to change only while the component is inactive.
  if (auto r = set_up_buses(); !r) return r;

  if (processor_->can_process_sample_size(kSample32) != kResultOk) {
    return core::Failure{"the plug-in cannot process 32-bit samples"};
  }
  ProcessSetup setup{kRealtime, kSample32, settings_.max_block_frames, settings_.sample_rate};
  if (processor_->setup_processing(setup) != kResultOk) {
    return core::Failure{fmt::format("setupProcessing failed at {} Hz", settings_.sample_rate)};
  }
  if (component_->set_active(1) != kResultOk) return core::Failure{"the plug-in failed to activate"};
  active_ = true;
  return {};
}

core::Result<void> Vst3Plugin::set_up_buses() {
  const int32 audio_in = std::max(0, component_->get_bus_count(kAudio, kInput));
  const int32 audio_out = std::max(0, component_->get_bus_count(kAudio, kOutput));
  const int32 event_in = std::max(0, component_->get_bus_count(kEvent, kInput));

  // Builds one arrangement per bus, with the requested one for bus 0 and the plug-in's own for the
  // others. Two input buses and two channels give stereo plus whatever bus 1 reports. With zero
  // input channels the list is empty even if input buses exist, which asks the plug-in to run
  // without them.
  const auto proposal = [&](BusDirection dir, int32 buses, int channels) {
    std::vector<SpeakerArrangement> arr;
    if (channels <= 0 && dir == kInput) return arr;  // no inputs at all
    for (int32 i = 0; i < buses; ++i) {
      SpeakerArrangement a = kArrEmpty;
      if (i == 0) {
        a = channels == 1 ? kArrMono : kArrStereo;
      } else if (processor_->get_bus_arrangement(dir, i, a) != kResultOk) {
        a = kArrStereo;
      }
      arr.push_back(a);
    }
    return arr;
  };
  std::vector<SpeakerArrangement> ins = proposal(kInput, audio_in, settings_.input_channels);
  std::vector<SpeakerArrangement> outs = proposal(kOutput, audio_out, settings_.output_channels);
  // Captures both lists by reference, so the second call offers the outputs edited in between.
  const auto arrange = [&] {
    return processor_->set_bus_arrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                            static_cast<int32>(outs.size())) == kResultOk;
  };
  if (!arrange()) {
    // A plug-in whose outputs are not stereo (a mono synth): our inputs with
    // its own outputs.
    for (int32 i = 0; i < audio_out; ++i) {
      if (processor_->get_bus_arrangement(kOutput, i, outs[static_cast<std::size_t>(i)]) != kResultOk) {
        outs[static_cast<std::size_t>(i)] = kArrStereo;
      }
    }
    // The second attempt happens whenever the first was refused, as it is the left operand. Its
    // refusal is an error only if the plug-in has audio inputs and was asked to do without them.
    if (!arrange() && audio_in > 0 && settings_.input_channels <= 0) {
      return core::Failure{"the plug-in refused a bus arrangement without audio inputs"};
    }
    // Otherwise the plug-in keeps the layout it has.
  }

  // Every bus the plug-in declares is active (inputs only when it is given
  // audio): the process call carries all of them, main buses with the
  // signal, side inputs with silence or the side-chain. The channel count of
  // each bus is read back after the arrangement.
  if (settings_.input_channels > 0) {
    for (int32 i = 0; i < audio_in; ++i) component_->activate_bus(kAudio, kInput, i, 1);
  }
  for (int32 i = 0; i < audio_out; ++i) component_->activate_bus(kAudio, kOutput, i, 1);
  for (int32 i = 0; i < event_in; ++i) component_->activate_bus(kEvent, kInput, i, 1);
  // The count is limited to 0..64. A bus without information counts as 0 channels but keeps its
  // place, so bus indexes in the layout still match the plug-in's.
  const auto channels = [&](BusDirection dir, int32 i) {
    BusInfo info{};
    if (component_->get_bus_info(kAudio, dir, i, info) != kResultOk) return 0;
    return std::clamp(info.channel_count, 0, 64);
  };
  // Input buses are listed even when they were not activated above; the process call describes
  // them too and fills channels without a signal with silence.
  for (int32 i = 0; i < audio_in; ++i) layout_.inputs.push_back(channels(kInput, i));
  for (int32 i = 0; i < audio_out; ++i) layout_.outputs.push_back(channels(kOutput, i));
  layout_.event_inputs = event_in;
  return {};
}

// [SECTION] running -----------------------------------------------------------

core::Result<void> Vst3Plugin::start_processing() {
  if (!active_) return core::Failure{"the plug-in is not active"};
  if (processing_) return {};
  const tresult r = processor_->set_processing(1);
  // Only these three codes count as failure. Plug-ins may answer a start call with some other code
  // although they can run, so anything else is taken as started.
  if (r == kInternalError || r == kOutOfMemory || r == kNotInitialized) {
    return core::Failure{"the plug-in failed to start processing"};
  }
  processing_ = true;
  return {};
}

void Vst3Plugin::stop_processing() {
  if (!processing_) return;
  // Cleared before the call, so that a plug-in throwing here is not asked to stop a second time by
  // teardown.
  processing_ = false;
  processor_->set_processing(0);
}

Vst3Plugin::~Vst3Plugin() { teardown(); }

// Undoes load in roughly reverse order. Flags are cleared before their step runs, so a step that
// throws is not repeated.
void Vst3Plugin::teardown() noexcept {
  // Each step is guarded on its own: a plug-in that throws while shutting
  // down still gets the rest of its release, and nothing escapes.
  const auto guarded = [](auto&& step) {
    try {
      step();
    } catch (...) {
    }
  };
  guarded([&] { stop_processing(); });
  if (active_) {
    active_ = false;
    guarded([&] { component_->set_active(0); });
  }
  if (connected_) {
    connected_ = false;
    guarded([&] { component_point_->disconnect(controller_point_.get()); });
    guarded([&] { controller_point_->disconnect(component_point_.get()); });
  }
  // The secondary interfaces are released before terminate, so none of these references outlives
  // the object's working state.
  guarded([&] { component_point_.reset(); });
  guarded([&] { controller_point_.reset(); });
  if (handler_set_) {
    handler_set_ = false;
    guarded([&] { controller_->set_component_handler(nullptr); });
  }
  guarded([&] { midi_mapping_.reset(); });
  guarded([&] { processor_.reset(); });
  // True only for a separately created controller. One queried from the component is the same
  // object and is ended by the component's own terminate below.
  if (controller_initialized_) {
    controller_initialized_ = false;
    guarded([&] { controller_->terminate(); });
  }
  guarded([&] { controller_.reset(); });
  if (component_initialized_) {
    component_initialized_ = false;
    guarded([&] { component_->terminate(); });
  }
  guarded([&] { component_.reset(); });
  guarded([&] { factory_.reset(); });
  // Must stay last: the code that the releases above call lives in this library. Only this
  // plug-in's share is dropped; the library closes with the last one.
  guarded([&] { module_.reset(); });
}

// [SECTION] state and parameters ----------------------------------------------

core::Result<void> Vst3Plugin::restore_state(std::span<const std::uint8_t> bytes) {
  const auto parts = decode_vst3_state(bytes);
  if (!parts) return core::Failure{"the state is not a saved VST3 state"};
  auto stream = make_object<Vst3MemoryStream>(parts->component);
  if (component_->set_state(stream.get()) != kResultOk) {
    return core::Failure{"the plug-in rejected its saved state"};
  }
  // A fresh stream is needed because the component has already read from the first one and moved
  // its position.
  if (separate_controller_) {
    auto again = make_object<Vst3MemoryStream>(parts->component);
    controller_->set_component_state(again.get());
  }
  // The controller's own part comes last, so it can override what the component state implied. An
  // empty part, as save_state writes when the controller gives no state, is skipped.
  if (controller_ && !parts->controller.empty()) {
    auto cs = make_object<Vst3MemoryStream>(parts->controller);
    if (controller_->set_state(cs.get()) != kResultOk) {
      return core::Failure{"the plug-in's controller rejected its saved state"};
    }
  }
  return {};
}

// The component's state is mandatory, the controller's is not: if the controller cannot save, its
// part is stored with length zero.
core::Result<std::vector<std::uint8_t>> Vst3Plugin::save_state() {
  auto component_stream = make_object<Vst3MemoryStream>();
  if (component_->get_state(component_stream.get()) != kResultOk) {
    return core::Failure{"the plug-in failed to save its state"};
  }
  std::vector<std::uint8_t> controller_bytes;
  if (controller_) {
    auto controller_stream = make_object<Vst3MemoryStream>();
    if (controller_->get_state(controller_stream.get()) == kResultOk) {
      controller_bytes = controller_stream->take_bytes();
    }
  }
  return encode_vst3_state(component_stream->bytes(), controller_bytes);
}

core::Result<std::vector<Vst3ParameterInfo>> Vst3Plugin::parameters() {
  if (!controller_) return core::Failure{"the plug-in has no edit controller"};
  std::vector<Vst3ParameterInfo> out;
  const int32 count = controller_->get_parameter_count();
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info{};
    // Parameters without information are skipped, so positions in the result may differ from the
    // controller's indexes; callers should go by id.
    if (controller_->get_parameter_info(i, info) != kResultOk) continue;
    Vst3ParameterInfo p;
    p.id = info.id;
    p.name = from_utf16(info.title, 128).value_or(std::string());
    p.normalized = controller_->get_param_normalized(info.id);
    p.flags = info.flags;
    out.push_back(std::move(p));
  }
  return out;
}

core::Result<void> Vst3Plugin::set_parameter(std::uint32_t id, double value) {
  // Values 0..1 only: a record filled elsewhere than the parameter controls
  // (a hand-edited file, a converted preset) may hold anything.
  const double normalized = core::clamp_finite(value, 0.0, 1.0);
  // Queued whether or not there is a controller, because the processor gets its values from this
  // list and not from the controller. A value of 1.5 is queued as 1.0.
  pending_.emplace_back(id, normalized);
  if (controller_ && controller_->set_param_normalized(id, normalized) != kResultOk) {
    return core::Failure{"the plug-in refused the value"};
  }
  return {};
}

core::Result<std::string> Vst3Plugin::parameter_text(std::uint32_t id, double normalized) {
  if (!controller_) return core::Failure{"the plug-in has no edit controller"};
  String128 text{};
  if (controller_->get_param_string_by_value(id, normalized, text) != kResultOk) {
    return core::Failure{"the plug-in gives no text for the value"};
  }
  auto utf8 = from_utf16(text, 128);
  if (!utf8) return core::Failure{"the plug-in's text is not valid UTF-16"};
  // Moves the string out of the optional, which is local and ends here.
  return std::move(*utf8);
}

}  // namespace quorindel::plugins
