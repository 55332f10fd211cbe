#pragma once
// Vst3Plugin: one loaded VST3 plug-in — its module, audio component, edit
// controller (the same object or a separate one, connected through
// IConnectionPoint) and audio processor — set up, with its buses arranged
// and activated, for real-time 32-bit processing in blocks of at most 64
// frames. The real-time runner (vst3_runner.hpp) processes it.
//
//   Vst3LoadSettings s{.sample_rate = 48000, .input_channels = 0};
//   auto p = load_vst3_plugin("/p/Synth.vst3", s);     // one attempt
//   if (p) { auto bytes = (*p)->save_state(); }
//
// A path is either a bundle folder (Name.vst3/Contents/x86_64-linux/Name.so,
// or the first .so there) or the module file itself.
//
// Loading: module entry, the requested "Audio Module Class" (or the
// factory's first), the
// component initialised with our host application, its controller (queried
// from the component, or created from the controller class it names and
// connected both ways), the component's state handed to a separate
// controller, bus arrangements (main input: none / mono / stereo for 0 / 1 /
// 2+ input channels, main output stereo; other buses keep theirs), every
// audio bus (inputs only when given audio) and every event input bus
// activated, setupProcessing
// (real time, 32-bit, 64 frames, the given rate) and activation. A refused
// arrangement is tried once more with the plug-in's own outputs; a plug-in
// with audio inputs that refuses both without inputs fails the load
// (callers retry with two inputs); any other refusal keeps the plug-in's own
// layout, and the buffers follow the channel counts it reports.
//
// Saved state is our container of the component's and the controller's
// state: "QVS3", version 1, then each part as a 64-bit little-endian length
// and its bytes (component first). Parameters set here reach the controller
// at once and the processor with the first block the runner processes.
//
// Threads: loading, state and parameters run on the calling thread; the
// object is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "plugins/vst3/implements.hpp"

namespace quorindel::plugins {

class Vst3HostApplication;
class Vst3ComponentHandler;

struct Vst3LoadSettings {
  double sample_rate = 48000.0;
  int input_channels = 0;      // 0 for instruments and the probe, 2 for insert effects
  int output_channels = 2;
  int max_block_frames = 64;
  // The audio module class to create; absent: the factory's first one.
  std::optional<vst3::Tuid> class_id;
};

// One class a factory lists, its texts in UTF-8. Names and vendor come from
// the factory's UTF-16 class information when it gives it (a class
// registered only that way has no 8-bit information at all), else from the
// 8-bit records; the vendor falls back to the factory's.
struct Vst3ClassInfo {
  vst3::Tuid cid{};
  std::string category;        // "Audio Module Class", ...
  std::string name;
  std::string vendor;
  std::string sub_categories;  // "Fx|Delay", "Instrument|Synth"; empty when not given
  std::string version;
};

// Every class the factory lists, in its order.
std::vector<Vst3ClassInfo> list_vst3_classes(vst3::IPluginFactory& factory);

// A class identifier as 32 upper-case hexadecimal digits (its 16 bytes in
// order): "84E8DE5F92554F5396FAE4133C935A18".
std::string vst3_class_id_text(const vst3::Tuid& cid);
// The identifier of such a text (either case), or nullopt.
std::optional<vst3::Tuid> parse_vst3_class_id(std::string_view text);

// One parameter as the controller lists it.
struct Vst3ParameterInfo {
  std::uint32_t id = 0;
  std::string name;          // UTF-8; empty when the title is not valid UTF-16
  double normalized = 0.0;   // current value 0..1
  std::int32_t flags = 0;
};

// Channel counts of the audio buses after arrangement, in bus order.
struct Vst3BusLayout {
  std::vector<int> inputs;
  std::vector<int> outputs;
  int event_inputs = 0;      // event input buses (the first is active)

  int input_channels() const;
  int output_channels() const;
};

// An open module: dlopen'ed library whose ModuleEntry succeeded. ModuleExit
// and dlclose run when the last plug-in made from it is gone.
class Vst3Module {
 public:
  static core::Result<std::shared_ptr<Vst3Module>> open(const std::filesystem::path& path);
  ~Vst3Module();
  Vst3Module(const Vst3Module&) = delete;
  Vst3Module& operator=(const Vst3Module&) = delete;

  // A new reference to the factory, or null. A factory that offers the
  // third factory interface is given the host context once per module.
  vst3::Ptr<vst3::IPluginFactory> factory() const;
  const std::filesystem::path& library_path() const noexcept { return library_path_; }

 private:
  Vst3Module() = default;
  void* handle_ = nullptr;
  bool entered_ = false;
  std::filesystem::path library_path_;
};

// The module file a plug-in path names: the path itself for a file; for a
// bundle folder its Contents/<arch>-linux/<stem>.so, else the first .so there.
std::optional<std::filesystem::path> vst3_module_file(const std::filesystem::path& path);

class Vst3Plugin {
 public:
  ~Vst3Plugin();
  Vst3Plugin(const Vst3Plugin&) = delete;
  Vst3Plugin& operator=(const Vst3Plugin&) = delete;

  const std::string& class_name() const noexcept { return class_name_; }
  const std::string& sub_categories() const noexcept { return sub_categories_; }
  const Vst3BusLayout& layout() const noexcept { return layout_; }
  int input_channels() const { return layout_.input_channels(); }
  int output_channels() const { return layout_.output_channels(); }
  double sample_rate() const noexcept { return settings_.sample_rate; }
  int max_block_frames() const noexcept { return settings_.max_block_frames; }
  bool has_separate_controller() const noexcept { return separate_controller_; }

  // Restores our state container: the component's part into the component
  // (and a separate controller's component state), the controller's part
  // into the controller.
  core::Result<void> restore_state(std::span<const std::uint8_t> bytes);
  // Saves the component's and the controller's state into our container.
  core::Result<std::vector<std::uint8_t>> save_state();

  // The controller's parameters in its order (an error when it has none).
  core::Result<std::vector<Vst3ParameterInfo>> parameters();
  // Sets a normalized value (clamped to 0..1) on the controller and queues
  // it for the processor's next block.
  core::Result<void> set_parameter(std::uint32_t id, double normalized);
  // The plug-in's text for a value.
  core::Result<std::string> parameter_text(std::uint32_t id, double normalized);

  // Parameter values waiting for the processor (taken by the runner).
  std::vector<std::pair<std::uint32_t, double>> take_pending_parameters() { return std::move(pending_); }

  // Starts / stops processing (set_processing); stop is also done on release.
  core::Result<void> start_processing();
  void stop_processing();

  // Interfaces for the runner and the editor manager (not new references).
  vst3::IAudioProcessor* processor() const noexcept { return processor_.get(); }
  vst3::IEditController* controller() const noexcept { return controller_.get(); }
  vst3::IMidiMapping* midi_mapping() const noexcept { return midi_mapping_.get(); }
  Vst3ComponentHandler& component_handler() const noexcept { return *handler_; }

 private:
  friend core::Result<std::unique_ptr<Vst3Plugin>> load_vst3_plugin(const std::filesystem::path&,
                                                                    const Vst3LoadSettings&);
  Vst3Plugin() = default;
  core::Result<void> load(const std::filesystem::path& path, const Vst3LoadSettings& settings);
  core::Result<void> set_up_buses();
  void teardown() noexcept;

  // Declared first: released last.
  std::shared_ptr<Vst3Module> module_;
  vst3::Ptr<Vst3HostApplication> host_;
  vst3::Ptr<Vst3ComponentHandler> handler_;
  vst3::Ptr<vst3::IPluginFactory> factory_;
  vst3::Ptr<vst3::IComponent> component_;
  vst3::Ptr<vst3::IAudioProcessor> processor_;
  vst3::Ptr<vst3::IEditController> controller_;
  vst3::Ptr<vst3::IMidiMapping> midi_mapping_;
  vst3::Ptr<vst3::IConnectionPoint> component_point_;
  vst3::Ptr<vst3::IConnectionPoint> controller_point_;

  Vst3LoadSettings settings_;
  Vst3BusLayout layout_;
  std::string class_name_;
  std::string sub_categories_;
  std::vector<std::pair<std::uint32_t, double>> pending_;
  bool component_initialized_ = false;
  bool controller_initialized_ = false;
  bool separate_controller_ = false;
  bool connected_ = false;
  bool handler_set_ = false;
  bool active_ = false;
  bool processing_ = false;
};

// Loads a plug-in once with the given settings; the error text is this
// layer's own ("no audio module class", "bus arrangement without audio
// inputs refused", ...). Errors raised inside the plug-in propagate (the
// probe child tells them apart); whatever was set up is released first.
core::Result<std::unique_ptr<Vst3Plugin>> load_vst3_plugin(const std::filesystem::path& path,
                                                           const Vst3LoadSettings& settings);

// Our state container of a component and a controller part.
std::vector<std::uint8_t> encode_vst3_state(std::span<const std::uint8_t> component,
                                            std::span<const std::uint8_t> controller);
struct Vst3StateParts {
  std::vector<std::uint8_t> component;
  std::vector<std::uint8_t> controller;
};
// nullopt when the bytes are not a whole container of version 1.
std::optional<Vst3StateParts> decode_vst3_state(std::span<const std::uint8_t> bytes);

}  // namespace quorindel::plugins
