#pragma once
// The plug-in rack reload: the part of a scheduler reload that runs for the
// plug-in bit (0x08). It builds the hosted plug-ins of the document for the
// engine — the insert chains of every instrument, the master, both sends and
// every bus, and every instrument's plug-in instrument — and sends them to
// the audio callback. It also owns the CLAP instances the engine plays (the
// keepalives) and serves the CLAP editor gate (plugins/clap_editor_gate.hpp).
//
//   auto rack = std::make_shared<PluginRackReload>(handles);   // background builder thread
//   scheduler_handles.plugin_rack = rack;  scheduler_handles.clap_gate = rack;
//
// Only what changed is rebuilt. During the reload (scheduler thread, document
// locked) each rack's slot records and the catalogue entries they name are
// compared with what was last built; a rack or plug-in instrument whose
// records or entries changed (or that the UI handed to an editor) is copied
// into a build job. The builder then, with the document released:
//   - forgets the control-registry entries and load errors of those racks
//     only, and releases their old CLAP keepalives once the new chain is sent;
//   - builds each changed chain (build_effect_chain) and sends
//     SetInstrumentPluginProcessors / SetMasterPluginProcessors /
//     SetSendPluginProcessors / SetBusPluginProcessors;
//   - for each changed plug-in instrument: an instrument in the
//     CLAP-editor-open set gets SetPluginInstrumentProcessor (id, none) and
//     keeps its CLAP instance entry; otherwise its old instance is released,
//     then it is built (build_plugin_instrument) and sent — unless the
//     instrument joined the open set meanwhile (checked again at the send,
//     under the producer lock): then the new source is released unsent — or
//     gets none with
//     "Instrument plugin descriptor not found: {id}" or
//     "Failed to load instrument: {vendor - name} ({path})" (unless the
//     builder already recorded a text) in the load-error registry.
// A rack whose records changed only in their dry/wet mixes or parameter
// values is not rebuilt: the running adapters follow the registry's mix
// cells (set_mix here too), and the values a live edit did not already send
// go to the running plug-ins through the registry (set_parameter). A
// plug-in built anew starts from its slot's saved state and values.
// The gate's request for an instrument whose build is still queued waits for
// that build, so the editor's instance never runs beside one it starts.
// A new job supersedes the queued builds of the racks it builds again (a test
// may hold the builder to queue several: hold_builds). Before it asks for a
// plug-in reload, the shell asks which open editors' plug-ins that reload
// would build anew (replaced_by_next_build, the same comparison) and closes
// only those. Racks and plug-in instruments that left the document get an
// empty processor list or no source, so nothing of theirs keeps playing.
// Probes and loads never hold the document, so the UI and note scheduling go
// on while a probe child runs. Sends wait for the producer lock (held only
// for the pushes); a send the queue refuses marks that rack to be built again
// by the next plug-in reload. The built-in chains and the channel state go
// out from the reload itself (send_channel_groups).
//
// Threads. The builder thread is the main thread of every CLAP instance the
// engine plays, for the instance's whole life: it creates, restores,
// activates and primes them, serves the editor gate (stop, deactivate,
// destroy), releases replaced keepalives, and is their ClapInstanceHome
// (plugins/clap_main_thread.hpp): when the last holder of an instance lets
// go elsewhere — the retire ring collected by the scheduler or a UI frame,
// the audio output torn down — the instance is queued back here and this
// thread wakes to destroy it. The builder sleeps until there is work: a
// queued build (not held), an instance that came back, a suspend request
// (the gate's waker), wait_idle or shutdown; only while a suspend request
// waits for the mixer to let go of the instance does it look again every
// 2 ms. shutdown() (the destructor calls it; the shell calls it at exit
// after the audio output stopped and the retire ring was collected) stops
// the builder, which drops queued builds, releases every keepalive and
// instance and closes its home on its own thread before it ends; the call
// returns once all that is done. In the foreground (tests) the reloading
// thread is the instances' main thread: reloads and scheduler passes serve
// the home, and shutdown releases on the calling thread.
//
// [SECTION] gate
// [SECTION] rack reload

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/scheduler_snapshot.hpp"
#include "model/hosted_plugin.hpp"
#include "model/plugin_descriptor.hpp"
#include "model/plugin_manager_state.hpp"
#include "plugins/clap_editor_gate.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/clap_main_thread.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/editor_target.hpp"
#include "plugins/instrument_source.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/probe.hpp"
#include "plugins/slot_key.hpp"
#include "plugins/transport_state.hpp"

namespace quorindel::audio {

// [SECTION] gate ---------------------------------------------------------------------

// Instrument id -> the keepalive of the CLAP instance behind its plug-in
// instrument source.
using ClapInstrumentInstances = std::map<std::uint64_t, plugins::ClapInstanceKeepalive>;

// Serves a pending suspend request: an instrument without an entry is served
// at once (ready, request cleared). An entry whose instance is still shared
// (the mixer holds the source) or not active stays, and the request stays
// pending for the next call. Otherwise the instance is stopped and
// deactivated, the gate marked ready, and the keepalive released, which
// destroys the instance.
void process_clap_editor_suspend(plugins::ClapEditorGate& gate, ClapInstrumentInstances& instances);

// The shell's reload after an editor closed with its state written into the
// slot: Reload with scope 0x0c (channels and plug-ins), waiting for the
// producer lock. False when the queue was full.
bool push_plugin_processor_reload(TransportCommandProducer& producer);

// [SECTION] rack reload --------------------------------------------------------------

// The producer the builds are sent through is the reload's own
// (ReloadContext::audio), taken at the first reload.
struct PluginRackHandles {
  plugins::SharedPluginControlRegistry controls;
  plugins::SharedPluginLoadErrorRegistry load_errors;
  plugins::SharedPluginTransportState transport;
  plugins::SharedClapEditorGate gate;             // may be null
  plugins::SharedClapEditorOpenSet open_set;      // may be null
  plugins::ProbeOptions probe;
  // true: builds run on the rack's own thread, which also serves the gate;
  // false: builds run inside the reload and the gate is served by the
  // scheduler pass (deterministic, for tests).
  bool background = true;
  // Tests: runs inside replaced_by_next_build once the query has taken what
  // it compares against, to hold the UI there.
  std::function<void()> while_querying;
};

class PluginRackReload final : public PluginRackStep, public ClapEditorGateHook {
 public:
  explicit PluginRackReload(PluginRackHandles handles);
  ~PluginRackReload() override;   // shutdown()
  // Stops the builder: queued builds are dropped, and every CLAP instance the
  // rack holds or that comes back to it is destroyed on its main thread
  // before this returns. Later reloads build nothing. Idempotent.
  void shutdown();
  PluginRackReload(const PluginRackReload&) = delete;
  PluginRackReload& operator=(const PluginRackReload&) = delete;

  // Scheduler thread, document locked: queues (or, in the foreground, runs)
  // the builds of what changed.
  void reload(const model::SequencerState& document, const SchedulerSnapshot& snapshot,
              ReloadContext& context) override;
  // Scheduler thread: the next reload forgets what was built and builds all.
  void rebuild_everything() override;
  // Scheduler pass: serves the gate (foreground only; the builder thread
  // serves it in the background).
  void process_suspend() override;
  // A copy of the open set (empty without one).
  void copy_open_set(std::vector<std::uint64_t>& out) override;

  // With the document locked (the lock a reload runs under): the targets
  // among `targets` whose plug-in the next plug-in reload builds anew — an
  // insert of a rack whose records (their dry/wet mixes and parameter values
  // aside) or catalogue
  // entries differ from what was last built, or whose send the queue refused;
  // an instrument's plug-in instrument whose record or entry differs. A slot
  // or instrument no longer in the document counts as rebuilt; the open set
  // does not count (an open editor keeps its instrument). In target order.
  // Takes no lock of the rack's: it compares against the view the last
  // reload published, so the scheduler never waits for it. (With the
  // document locked no reload runs meanwhile, so that view is current.)
  std::vector<plugins::PluginEditorTarget> replaced_by_next_build(
      const model::SequencerState& document, std::span<const plugins::PluginEditorTarget> targets) const;

  // Background builder: while held, queued builds wait (the gate is still
  // served) and newer reloads supersede them; releasing runs what is queued.
  // Lets a caller queue several reloads without racing the builder.
  void hold_builds(bool held);
  // Jobs queued and not yet taken by the builder.
  std::size_t queued_builds() const;
  // Waits until every queued build has run and the gate was looked at
  // (release held builds first).
  void wait_idle();
  // Ids with a CLAP instance entry (builder's view; call when idle).
  std::vector<std::uint64_t> clap_instrument_ids() const;
  // CLAP keepalives held for insert chains (call when idle).
  std::size_t clap_keepalive_count() const;

  struct RackBuild;
  struct GeneratorBuild;
  struct Job;
  using RackKey = std::pair<std::uint8_t, std::uint64_t>;   // (rack tag, payload)
  // A slot's parameter values (id, 0..1) as its running plug-in was last
  // given them: built from the record, or sent by a reload since.
  using GivenParams = std::vector<std::pair<std::uint32_t, double>>;

 private:
  // What a rack or a plug-in instrument was last built from. Immutable once
  // made: the view the UI's query reads shares them.
  struct RackSignature {
    std::vector<model::HostedPlugin> records;
    std::vector<std::optional<model::PluginDescriptor>> entries;   // per record
    bool probe = false;
  };
  struct GeneratorSignature {
    std::optional<model::HostedPlugin> record;
    std::optional<model::PluginDescriptor> entry;
    bool probe = false;
    bool open = false;
  };
  // Scheduler side: a rack's signature and the dry/wet mixes and parameter
  // values its running plug-ins were last given (they follow both without a
  // rebuild).
  struct RackBuilt {
    std::shared_ptr<const RackSignature> signature;
    std::vector<float> mixes;
    std::vector<GivenParams> params;   // per record
  };
  // What the last reload handed to the builder, as replaced_by_next_build
  // reads it: published whole by every reload that changed it.
  struct BuiltView {
    std::map<RackKey, std::shared_ptr<const RackSignature>> racks;
    std::map<std::uint64_t, std::shared_ptr<const GeneratorSignature>> generators;
  };

  // True when building `records` (or `record`) from `catalogue` gives what
  // `built` was built from: same records but for dry/wet mixes and parameter
  // values (for a plug-in instrument: but for parameter values), same
  // catalogue entries and probe switch (the open flag is not compared).
  static bool builds_the_same(const RackSignature& built, const std::vector<model::HostedPlugin>& records,
                              const model::PluginManagerState& catalogue);
  static bool builds_the_same(const GeneratorSignature& built, const std::optional<model::HostedPlugin>& record,
                              const model::PluginManagerState& catalogue);
  void publish_built_view();
  void run_job(Job& job);
  // Drops, from the queued jobs, every rack and plug-in instrument build that
  // `newer` builds again (mutex_ held): a burst of reloads builds each rack
  // once, from the latest records.
  void supersede_queued(const Job& newer);
  void serve_gate();
  // A queued (not yet running) job builds the plug-in instrument of `instrument`.
  bool generator_build_queued(std::uint64_t instrument) const;
  void worker_loop();
  // Any thread: wakes the builder for a round (gate, home).
  void nudge();
  // The instances' main thread, last: drops every hold and closes the home.
  void release_everything() noexcept;
  bool push(AudioCommand command);
  // Sends a built plug-in instrument source, unless the instrument is in the
  // open set at the moment of sending (its editor is open or opening): then
  // the source stays with the caller, which releases it.
  enum class SourcePush { Sent, Refused, Withheld };
  SourcePush push_source(std::uint64_t instrument, plugins::PluginInstrumentSourcePtr& source);
  void invalidate(RackKey key);

  PluginRackHandles h_;
  std::optional<AudioCommandProducer> audio_;   // set at the first reload, under mutex_
  // Scheduler side: what was last handed to the builder.
  std::map<RackKey, RackBuilt> racks_built_;
  std::map<std::uint64_t, std::shared_ptr<const GeneratorSignature>> generators_built_;
  std::map<std::uint64_t, GivenParams> generator_params_;   // by instrument id
  std::vector<std::uint64_t> dropped_scratch_;
  // Builder side.
  std::map<RackKey, std::vector<plugins::ClapInstanceKeepalive>> keepalives_;
  ClapInstrumentInstances instances_;
  // Read by the UI's query without a lock of ours: the view of the last
  // reload (null: nothing built yet), the racks whose send the queue refused
  // since (null: none; the builder publishes a fresh copy of invalidated_
  // with each refusal), and the scheduler's word that the next reload builds
  // everything.
  std::atomic<std::shared_ptr<const BuiltView>> built_view_;
  std::atomic<std::shared_ptr<const std::vector<RackKey>>> refused_view_;
  std::atomic<bool> rebuild_all_{false};
  // Shared between the scheduler and the builder; the UI never takes it.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::vector<RackKey> invalidated_;
  bool busy_ = false;
  bool held_ = false;
  bool stop_ = false;
  bool nudged_ = false;
  bool shut_down_ = false;
  std::uint64_t gate_rounds_ = 0;
  // Where the engine's CLAP instances are destroyed (see the header comment).
  plugins::SharedClapInstanceHome home_;
  std::thread worker_;
};

}  // namespace quorindel::audio
