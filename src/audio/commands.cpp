/*
 * Puts a hook around each plug-in object a command carries, so that dropping it on the thread that
 * armed it hands it to the retire ring. prepare_for_push does the allocating half before the
 * command is sent; arm_release_hooks later only writes a ring pointer and the current thread's id
 * into those hooks. Both reach their objects through processors_of and source_of, so they cover
 * the same commands. A hook that dies unarmed, as in a command its producer destroys, takes its
 * plug-in with it.
 */
#include "audio/commands.hpp"

#include <thread>
#include <utility>

namespace quorindel::audio {

namespace {

// [SECTION] release hooks ------------------------------------------------------------

// What a dying hook does with its plug-in: on the thread that armed it (the
// ring's one producer) the plug-in goes to the ring; anywhere else, or
// unarmed, it is destroyed with the hook.
template <class Ptr>
void release(RetireRing* retire, std::thread::id owner, Ptr& inner) noexcept {
  // The thread test keeps the ring to its one producer. A hook that was itself retired dies on the
  // thread that empties the ring, where the ids differ, so its plug-in is destroyed there instead
  // of being queued again.
  if (retire != nullptr && inner && std::this_thread::get_id() == owner) retire->retire(std::move(inner));
}

// Holds a plug-in processor for the mixer and forwards every call to it. Once
// armed, dying hands the processor to the retire ring instead of destroying it.
class EffectReleaseHook final : public dsp::Effect {
 public:
  // The forwarding calls use inner_ unchecked, so it must not be null; wrap lets no empty pointer
  // through.
  explicit EffectReleaseHook(dsp::EffectPtr inner) noexcept : inner_(std::move(inner)) {}
  ~EffectReleaseHook() override { release(retire_, owner_, inner_); }
  EffectReleaseHook(const EffectReleaseHook&) = delete;
  EffectReleaseHook& operator=(const EffectReleaseHook&) = delete;

  std::string_view name() const noexcept override { return inner_->name(); }
  dsp::StereoFrame process(dsp::StereoFrame input, std::optional<dsp::StereoFrame> sidechain) override {
    return inner_->process(input, sidechain);
  }

  // Must run on the thread that produces for the ring, because the caller's id is what release
  // compares later.
  void arm(RetireRing& retire) noexcept {
    retire_ = &retire;
    owner_ = std::this_thread::get_id();
  }

 private:
  dsp::EffectPtr inner_;
  RetireRing* retire_ = nullptr;
  std::thread::id owner_;
};

// The same for a plug-in instrument source.
class SourceReleaseHook final : public plugins::PluginInstrumentSource {
 public:
  explicit SourceReleaseHook(plugins::PluginInstrumentSourcePtr inner) noexcept : inner_(std::move(inner)) {}
  ~SourceReleaseHook() override { release(retire_, owner_, inner_); }
  SourceReleaseHook(const SourceReleaseHook&) = delete;
  SourceReleaseHook& operator=(const SourceReleaseHook&) = delete;

  dsp::StereoFrame next_sample() override { return inner_->next_sample(); }
  void trigger_note(const plugins::PluginInstrumentMidiBundle& note) override { inner_->trigger_note(note); }
  void release_note(const plugins::PluginInstrumentMidiBundle& note) override { inner_->release_note(note); }
  void set_bypass(bool bypass) override { inner_->set_bypass(bypass); }
  void all_notes_off() override { inner_->all_notes_off(); }

  void arm(RetireRing& retire) noexcept {
    retire_ = &retire;
    owner_ = std::this_thread::get_id();
  }

 private:
  plugins::PluginInstrumentSourcePtr inner_;
  RetireRing* retire_ = nullptr;
  std::thread::id owner_;
};

void wrap(std::vector<dsp::EffectPtr>& processors) {
  for (dsp::EffectPtr& p : processors) {
    // Skipping objects that already have a hook keeps repeated preparation from stacking wrappers;
    // empty entries stay empty.
    if (p && !has_release_hook(*p)) p = std::make_unique<EffectReleaseHook>(std::move(p));
  }
}

void wrap(plugins::PluginInstrumentSourcePtr& source) {
  if (source && !has_release_hook(*source)) source = std::make_unique<SourceReleaseHook>(std::move(source));
}

void arm(std::vector<dsp::EffectPtr>& processors, RetireRing& retire) noexcept {
  for (dsp::EffectPtr& p : processors) {
    // A null pointer or an object without a hook casts to null and is left as it is.
    if (auto* hook = dynamic_cast<EffectReleaseHook*>(p.get())) hook->arm(retire);
  }
}

void arm(plugins::PluginInstrumentSourcePtr& source, RetireRing& retire) noexcept {
  if (auto* hook = dynamic_cast<SourceReleaseHook*>(source.get())) hook->arm(retire);
}

// The plug-in objects a command carries, if any.
std::vector<dsp::EffectPtr>* processors_of(AudioCommand& command) noexcept {
  // A new command that carries plug-in processors must be added here, or it is neither wrapped nor
  // armed. Built-in chains (BuiltChain) are not listed and travel without hooks.
  if (auto* c = std::get_if<AudioCommand::SetInstrumentPluginProcessors>(&command)) return &c->processors;
  if (auto* c = std::get_if<AudioCommand::SetMasterPluginProcessors>(&command)) return &c->processors;
  if (auto* c = std::get_if<AudioCommand::SetSendPluginProcessors>(&command)) return &c->processors;
  if (auto* c = std::get_if<AudioCommand::SetBusPluginProcessors>(&command)) return &c->processors;
  return nullptr;
}

plugins::PluginInstrumentSourcePtr* source_of(AudioCommand& command) noexcept {
  if (auto* c = std::get_if<AudioCommand::SetPluginInstrumentProcessor>(&command)) return &c->source;
  return nullptr;
}

}  // namespace

// [SECTION] public operations ------------------------------------------------------------

void prepare_for_push(AudioCommand& command) {
  if (auto* processors = processors_of(command)) wrap(*processors);
  if (auto* source = source_of(command)) wrap(*source);
}

void arm_release_hooks(AudioCommand& command, RetireRing& retire) noexcept {
  // Has to happen before the payload is moved out of the command, since the hooks are reached
  // through it.
  if (auto* processors = processors_of(command)) arm(*processors, retire);
  if (auto* source = source_of(command)) arm(*source, retire);
}

bool has_release_hook(const dsp::Effect& processor) noexcept {
  // The pointer form of the cast gives null on a mismatch, where the reference form would throw.
  return dynamic_cast<const EffectReleaseHook*>(&processor) != nullptr;
}

bool has_release_hook(const plugins::PluginInstrumentSource& source) noexcept {
  return dynamic_cast<const SourceReleaseHook*>(&source) != nullptr;
}

}  // namespace quorindel::audio
