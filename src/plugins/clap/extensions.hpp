/*
 * Gives a host and a plug-in the shared memory shapes they need to call each other across a C
 * binary boundary. Tables whose slots take a Plugin are filled by the plug-in and called by the
 * host, and tables whose slots take a Host go the other way. The slots are plain function pointers
 * that capture nothing, so the instance or stream comes back as the first argument. Info records
 * and out-pointers belong to the caller, and the callee fills them in. Several host slots only
 * signal a change, and the new data is then fetched through the matching plug-in table.
 */
#pragma once
// Our declarations of the CLAP extensions the host offers or asks for. Each
// extension is a table of function pointers found by id: a plug-in's through
// Plugin::get_extension, the host's through Host::get_extension. Layouts follow
// the published C structs; the static_asserts pin every size and offset.
//
//   auto* params = static_cast<const clap::PluginParams*>(plugin->get_extension(plugin, clap::kExtParams));
//   if (params) { clap::ParamInfo info{}; params->get_info(plugin, 0, &info); }
//
// [SECTION] log
// [SECTION] thread check
// [SECTION] state and streams
// [SECTION] params
// [SECTION] latency
// [SECTION] tail
// [SECTION] audio ports
// [SECTION] note ports
// [SECTION] gui
// [SECTION] timer support
// [SECTION] posix fd support

#include <cstddef>
#include <cstdint>

#include "plugins/clap/entry.hpp"

namespace quorindel::plugins::clap {

// Fixed text sizes inside records, terminating NUL included.
inline constexpr std::size_t kNameSize = 256;
// Part of the binary layout, not a tunable limit: another value would move ParamInfo::min_value
// away from offset 1296.
inline constexpr std::size_t kPathSize = 1024;

// [SECTION] log ----------------------------------------------------------------

inline constexpr char kExtLog[] = "clap.log";

inline constexpr std::int32_t kLogDebug = 0;
inline constexpr std::int32_t kLogInfo = 1;
inline constexpr std::int32_t kLogWarning = 2;
inline constexpr std::int32_t kLogError = 3;
inline constexpr std::int32_t kLogFatal = 4;
// This value and the next say which side broke the contract rather than rank above fatal, yet a
// filter such as severity >= kLogError lets both through.
inline constexpr std::int32_t kLogHostMisbehaving = 5;
inline constexpr std::int32_t kLogPluginMisbehaving = 6;

struct HostLog {
  // [thread-safe]
  void (*log)(const Host* host, std::int32_t severity, const char* msg) = nullptr;
};
// One 8-byte pointer per slot: this and the other table sizes hold only for 64-bit targets, so a
// 32-bit build stops here.
static_assert(sizeof(HostLog) == 8);
static_assert(offsetof(HostLog, log) == 0);

// [SECTION] thread check --------------------------------------------------------

inline constexpr char kExtThreadCheck[] = "clap.thread-check";

// The two answers are not opposites: a worker thread can be neither, so a false from
// is_main_thread does not prove the caller is on the audio thread.
struct HostThreadCheck {
  // [thread-safe]
  bool (*is_main_thread)(const Host* host) = nullptr;
  // [thread-safe]
  bool (*is_audio_thread)(const Host* host) = nullptr;
};
static_assert(sizeof(HostThreadCheck) == 16);
static_assert(offsetof(HostThreadCheck, is_main_thread) == 0);
static_assert(offsetof(HostThreadCheck, is_audio_thread) == 8);

// [SECTION] state and streams ----------------------------------------------------

inline constexpr char kExtState[] = "clap.state";

// read returns the number of bytes read (0 at the end, negative on error).
struct InputStream {
  // Owned by whoever built the stream; read receives the stream itself and reaches its own data
  // through this pointer.
  void* ctx = nullptr;
  // May return less than was asked for, so callers loop until 0. With 1000 bytes left, a request
  // for 4096 can give 1000 and the next call 0. Test for a negative result before converting it to
  // an unsigned size.
  std::int64_t (*read)(const InputStream* stream, void* buffer, std::uint64_t size) = nullptr;
};
static_assert(sizeof(InputStream) == 16);
static_assert(offsetof(InputStream, ctx) == 0);
static_assert(offsetof(InputStream, read) == 8);

// write returns the number of bytes written (negative on error).
struct OutputStream {
  void* ctx = nullptr;
  // A short count is not an error: if 400 of 1000 bytes are taken, call again with buffer + 400
  // and size 600.
  std::int64_t (*write)(const OutputStream* stream, const void* buffer, std::uint64_t size) = nullptr;
};
static_assert(sizeof(OutputStream) == 16);
static_assert(offsetof(OutputStream, ctx) == 0);
static_assert(offsetof(OutputStream, write) == 8);

// The host supplies the stream, and the plug-in pushes its bytes in save and pulls them back in
// load. No slot announces the total size, so the receiving side of save must be able to grow. A
// false return means the operation failed.
struct PluginState {
  bool (*save)(const Plugin* plugin, const OutputStream* stream) = nullptr;
  bool (*load)(const Plugin* plugin, const InputStream* stream) = nullptr;
};
static_assert(sizeof(PluginState) == 16);
static_assert(offsetof(PluginState, save) == 0);
static_assert(offsetof(PluginState, load) == 8);

// Carries no state itself; the host gets the new bytes by calling PluginState::save later.
struct HostState {
  // The plug-in's state changed and should be saved again.
  void (*mark_dirty)(const Host* host) = nullptr;
};
static_assert(sizeof(HostState) == 8);
static_assert(offsetof(HostState, mark_dirty) == 0);

// [SECTION] params ---------------------------------------------------------------

inline constexpr char kExtParams[] = "clap.params";

// Flags of ParamInfo::flags.
inline constexpr std::uint32_t kParamIsStepped = 1u << 0;
inline constexpr std::uint32_t kParamIsPeriodic = 1u << 1;
inline constexpr std::uint32_t kParamIsHidden = 1u << 2;
inline constexpr std::uint32_t kParamIsReadonly = 1u << 3;
inline constexpr std::uint32_t kParamIsBypass = 1u << 4;
inline constexpr std::uint32_t kParamIsAutomatable = 1u << 5;
// CLAP defines further flags between bits 5 and 16 that have no constant here, so test single bits
// with a mask instead of comparing the whole flags word.
inline constexpr std::uint32_t kParamIsEnum = 1u << 16;

// Filled by PluginParams::get_info. The offsets add up without padding: 4 + 4 + 8 = 16 for name, +
// 256 = 272 for module, + 1024 = 1296 for the three doubles, + 24 = 1320.
struct ParamInfo {
  // Identifies the parameter in events and in get_value; it is not the index passed to get_info,
  // and the two need not match.
  Id id = kInvalidId;
  std::uint32_t flags = 0;
  // Opaque to the host, which hands it back in EventParamValue::cookie so the plug-in can find the
  // parameter without a lookup by id.
  void* cookie = nullptr;
  char name[kNameSize] = {};
  char module[kPathSize] = {};   // "group/sub-group" path of the parameter
  // Values travel in this plain range, not as 0..1. For a range of 20 to 20000, a linear control
  // at 0.5 must send 20 + 0.5 * 19980 = 10010.
  double min_value = 0.0;
  double max_value = 0.0;
  double default_value = 0.0;
};
static_assert(sizeof(ParamInfo) == 1320);
static_assert(offsetof(ParamInfo, id) == 0);
static_assert(offsetof(ParamInfo, flags) == 4);
static_assert(offsetof(ParamInfo, cookie) == 8);
static_assert(offsetof(ParamInfo, name) == 16);
static_assert(offsetof(ParamInfo, module) == 272);
static_assert(offsetof(ParamInfo, min_value) == 1296);
static_assert(offsetof(ParamInfo, max_value) == 1304);
static_assert(offsetof(ParamInfo, default_value) == 1312);

// Enumeration goes from index to id: call count, then get_info for 0 to count - 1, and use the id
// found there in the value and text calls.
struct PluginParams {
  std::uint32_t (*count)(const Plugin* plugin) = nullptr;
  bool (*get_info)(const Plugin* plugin, std::uint32_t param_index, ParamInfo* param_info) = nullptr;
  bool (*get_value)(const Plugin* plugin, Id param_id, double* out_value) = nullptr;
  // The caller owns out_buffer, and the capacity counts the terminating NUL: 64 leaves room for 63
  // bytes of text.
  bool (*value_to_text)(const Plugin* plugin, Id param_id, double value, char* out_buffer,
                        std::uint32_t out_buffer_capacity) = nullptr;
  // Reverse of value_to_text; use out_value only when the call returns true, since a text that
  // cannot be parsed yields no value.
  bool (*text_to_value)(const Plugin* plugin, Id param_id, const char* param_value_text,
                        double* out_value) = nullptr;
  // Applies parameter events while the plug-in is not processing.
  void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out) = nullptr;
};
static_assert(sizeof(PluginParams) == 48);
static_assert(offsetof(PluginParams, count) == 0);
static_assert(offsetof(PluginParams, get_info) == 8);
static_assert(offsetof(PluginParams, get_value) == 16);
static_assert(offsetof(PluginParams, value_to_text) == 24);
static_assert(offsetof(PluginParams, text_to_value) == 32);
static_assert(offsetof(PluginParams, flush) == 40);

// Flags of HostParams::rescan.
inline constexpr std::uint32_t kParamRescanValues = 1u << 0;
inline constexpr std::uint32_t kParamRescanText = 1u << 1;
inline constexpr std::uint32_t kParamRescanInfo = 1u << 2;
// A bit of its own, not the union of the three above (which would be 7). A handler that tests only
// those bits would ignore a rescan with flags 8.
inline constexpr std::uint32_t kParamRescanAll = 1u << 3;

struct HostParams {
  void (*rescan)(const Host* host, std::uint32_t flags) = nullptr;
  // Its flags are a separate set from the rescan flags above; the kParamRescan constants do not
  // apply here.
  void (*clear)(const Host* host, Id param_id, std::uint32_t flags) = nullptr;
  // [thread-safe] The plug-in asks for a flush or a process call.
  void (*request_flush)(const Host* host) = nullptr;
};
static_assert(sizeof(HostParams) == 24);
static_assert(offsetof(HostParams, rescan) == 0);
static_assert(offsetof(HostParams, clear) == 8);
static_assert(offsetof(HostParams, request_flush) == 16);

// [SECTION] latency --------------------------------------------------------------

inline constexpr char kExtLatency[] = "clap.latency";

// A count of frames, not time: 480 frames are 10 ms at 48000 Hz but 5 ms at 96000 Hz.
struct PluginLatency {
  // Latency in frames; asked while the plug-in is activated.
  std::uint32_t (*get)(const Plugin* plugin) = nullptr;
};
// The size alone pins this table, because the only member of such a struct sits at offset 0.
static_assert(sizeof(PluginLatency) == 8);

// Passes no number; the host has to ask PluginLatency::get again for the new latency.
struct HostLatency {
  void (*changed)(const Host* host) = nullptr;
};
static_assert(sizeof(HostLatency) == 8);

// [SECTION] tail -----------------------------------------------------------------

inline constexpr char kExtTail[] = "clap.tail";

// Tails from this length on are infinite.
inline constexpr std::uint32_t kTailInfinite = 0x7FFFFFFFu;

// Compare the result with >=, not ==, since every value from 0x7FFFFFFF to 0xFFFFFFFF means
// endless. Widen to 64 bits before adding it to a frame position, or the sum can wrap.
struct PluginTail {
  // Frames of output the plug-in may still give once its input is silent;
  // kTailInfinite or more: it may never end. Main or audio thread.
  std::uint32_t (*get)(const Plugin* plugin) = nullptr;
};
static_assert(sizeof(PluginTail) == 8);

struct HostTail {
  // [audio] The plug-in's tail changed.
  void (*changed)(const Host* host) = nullptr;
};
static_assert(sizeof(HostTail) == 8);

// [SECTION] audio ports ----------------------------------------------------------

inline constexpr char kExtAudioPorts[] = "clap.audio-ports";
// Compare port types by content, after checking for nullptr: a plug-in returns a pointer to its
// own string, so its address differs from this one.
inline constexpr char kPortMono[] = "mono";
inline constexpr char kPortStereo[] = "stereo";

// Flags of AudioPortInfo::flags.
inline constexpr std::uint32_t kAudioPortIsMain = 1u << 0;
// Lets the host pass AudioBuffer::data64 for this port; without it the port takes data32.
inline constexpr std::uint32_t kAudioPortSupports64Bits = 1u << 1;
inline constexpr std::uint32_t kAudioPortPrefers64Bits = 1u << 2;
// Ports with this flag must share one sample size within a process call, so the host picks 32 or
// 64 bits for them together.
inline constexpr std::uint32_t kAudioPortRequiresCommonSampleSize = 1u << 3;

// Has two gaps: channel_count ends at 268 and the pointer needs 8-byte alignment, so port_type
// starts at 272; in_place_pair ends at 284 and the record is padded to 288.
struct AudioPortInfo {
  Id id = kInvalidId;
  char name[kNameSize] = {};
  std::uint32_t flags = 0;
  std::uint32_t channel_count = 0;
  // Unlike name, this is not copied into the record; it points at memory of the plug-in, so copy
  // the text if it must outlive the plug-in.
  const char* port_type = nullptr;   // kPortMono, kPortStereo, other or nullptr
  // Id of the port on the opposite side that may share its buffer with this one; kInvalidId means
  // no such pair.
  Id in_place_pair = kInvalidId;
};
static_assert(sizeof(AudioPortInfo) == 288);
static_assert(offsetof(AudioPortInfo, id) == 0);
static_assert(offsetof(AudioPortInfo, name) == 4);
static_assert(offsetof(AudioPortInfo, flags) == 260);
static_assert(offsetof(AudioPortInfo, channel_count) == 264);
static_assert(offsetof(AudioPortInfo, port_type) == 272);
static_assert(offsetof(AudioPortInfo, in_place_pair) == 280);

// Inputs and outputs are numbered separately, so an index is valid only with the same is_input
// that was given to count.
struct PluginAudioPorts {
  std::uint32_t (*count)(const Plugin* plugin, bool is_input) = nullptr;
  bool (*get)(const Plugin* plugin, std::uint32_t index, bool is_input, AudioPortInfo* info) = nullptr;
};
static_assert(sizeof(PluginAudioPorts) == 16);
static_assert(offsetof(PluginAudioPorts, count) == 0);
static_assert(offsetof(PluginAudioPorts, get) == 8);

// The plug-in asks about a flag first, then calls rescan with flags the host supports.
struct HostAudioPorts {
  bool (*is_rescan_flag_supported)(const Host* host, std::uint32_t flag) = nullptr;
  void (*rescan)(const Host* host, std::uint32_t flags) = nullptr;
};
static_assert(sizeof(HostAudioPorts) == 16);
static_assert(offsetof(HostAudioPorts, is_rescan_flag_supported) == 0);
static_assert(offsetof(HostAudioPorts, rescan) == 8);

// [SECTION] note ports -----------------------------------------------------------

inline constexpr char kExtNotePorts[] = "clap.note-ports";

// Note dialects (bit set).
inline constexpr std::uint32_t kNoteDialectClap = 1u << 0;
inline constexpr std::uint32_t kNoteDialectMidi = 1u << 1;
inline constexpr std::uint32_t kNoteDialectMidiMpe = 1u << 2;
inline constexpr std::uint32_t kNoteDialectMidi2 = 1u << 3;

// supported_dialects is a mask and preferred_dialect a single bit of it: 3 with 1 means CLAP and
// MIDI are both accepted, CLAP favoured. With 4-byte alignment throughout, the size is 12 + 256 =
// 268 with no tail padding.
struct NotePortInfo {
  Id id = kInvalidId;
  std::uint32_t supported_dialects = 0;
  std::uint32_t preferred_dialect = 0;
  char name[kNameSize] = {};
};
static_assert(sizeof(NotePortInfo) == 268);
static_assert(offsetof(NotePortInfo, id) == 0);
static_assert(offsetof(NotePortInfo, supported_dialects) == 4);
static_assert(offsetof(NotePortInfo, preferred_dialect) == 8);
static_assert(offsetof(NotePortInfo, name) == 12);

struct PluginNotePorts {
  std::uint32_t (*count)(const Plugin* plugin, bool is_input) = nullptr;
  bool (*get)(const Plugin* plugin, std::uint32_t index, bool is_input, NotePortInfo* info) = nullptr;
};
static_assert(sizeof(PluginNotePorts) == 16);
static_assert(offsetof(PluginNotePorts, count) == 0);
static_assert(offsetof(PluginNotePorts, get) == 8);

struct HostNotePorts {
  // The host's own mask; a bitwise AND with a port's supported_dialects leaves the dialects both
  // sides can use.
  std::uint32_t (*supported_dialects)(const Host* host) = nullptr;
  void (*rescan)(const Host* host, std::uint32_t flags) = nullptr;
};
static_assert(sizeof(HostNotePorts) == 16);
static_assert(offsetof(HostNotePorts, supported_dialects) == 0);
static_assert(offsetof(HostNotePorts, rescan) == 8);

// [SECTION] gui ------------------------------------------------------------------

inline constexpr char kExtGui[] = "clap.gui";
inline constexpr char kWindowApiX11[] = "x11";
inline constexpr char kWindowApiWin32[] = "win32";
inline constexpr char kWindowApiCocoa[] = "cocoa";
// The window system editors embed into on this platform.
#ifdef _WIN32
inline constexpr const char* kWindowApiNative = kWindowApiWin32;
#else
// Any build without _WIN32 takes this branch, so kWindowApiCocoa is never selected here.
inline constexpr const char* kWindowApiNative = kWindowApiX11;
#endif

// A native window: `api` names which member of the union is set.
struct Window {
  // Read this before touching the union, and compare it by content, because the union itself does
  // not record which member was set.
  const char* api = nullptr;
  union {
    // Four bytes on 64-bit Windows and eight on 64-bit Linux; the pointer members keep the union
    // at 8 bytes, so the size of 16 holds on both.
    unsigned long x11;   // X11 window id
    void* win32;         // HWND
    void* cocoa;         // NSView*
    void* ptr;
  };
};
static_assert(sizeof(Window) == 16);
static_assert(offsetof(Window, api) == 0);
static_assert(offsetof(Window, x11) == 8);

// The two ratio numbers matter only when preserve_aspect_ratio is set: 16 and 9 turn a width of
// 1600 into a height of 900. Three bools and one padding byte put the first of them at offset 4.
struct GuiResizeHints {
  bool can_resize_horizontally = false;
  bool can_resize_vertically = false;
  bool preserve_aspect_ratio = false;
  std::uint32_t aspect_ratio_width = 0;
  std::uint32_t aspect_ratio_height = 0;
};
static_assert(sizeof(GuiResizeHints) == 12);
static_assert(offsetof(GuiResizeHints, preserve_aspect_ratio) == 2);
static_assert(offsetof(GuiResizeHints, aspect_ratio_width) == 4);
static_assert(offsetof(GuiResizeHints, aspect_ratio_height) == 8);

// Create comes first, then scale and size, then set_parent for an embedded editor or set_transient
// for a floating one, then show. Destroy ends the sequence, and the editor must be created again
// before further use.
struct PluginGui {
  // A floating editor has a window of its own, while an embedded one lives inside the host's; pass
  // the same api and is_floating pair to create.
  bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating) = nullptr;
  bool (*get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating) = nullptr;
  bool (*create)(const Plugin* plugin, const char* api, bool is_floating) = nullptr;
  void (*destroy)(const Plugin* plugin) = nullptr;
  bool (*set_scale)(const Plugin* plugin, double scale) = nullptr;
  bool (*get_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height) = nullptr;
  bool (*can_resize)(const Plugin* plugin) = nullptr;
  bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints) = nullptr;
  // Width and height go in as the wish and come out as a size the editor can take; pass that
  // result to set_size.
  bool (*adjust_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height) = nullptr;
  bool (*set_size)(const Plugin* plugin, std::uint32_t width, std::uint32_t height) = nullptr;
  bool (*set_parent)(const Plugin* plugin, const Window* window) = nullptr;
  bool (*set_transient)(const Plugin* plugin, const Window* window) = nullptr;
  void (*suggest_title)(const Plugin* plugin, const char* title) = nullptr;
  bool (*show)(const Plugin* plugin) = nullptr;
  bool (*hide)(const Plugin* plugin) = nullptr;
};
// Fifteen slots of 8 bytes. Slots are found by position, so swapping two would keep this size but
// call the wrong function; the offset checks below catch that.
static_assert(sizeof(PluginGui) == 120);
static_assert(offsetof(PluginGui, is_api_supported) == 0);
static_assert(offsetof(PluginGui, get_preferred_api) == 8);
static_assert(offsetof(PluginGui, create) == 16);
static_assert(offsetof(PluginGui, destroy) == 24);
static_assert(offsetof(PluginGui, set_scale) == 32);
static_assert(offsetof(PluginGui, get_size) == 40);
static_assert(offsetof(PluginGui, can_resize) == 48);
static_assert(offsetof(PluginGui, get_resize_hints) == 56);
static_assert(offsetof(PluginGui, adjust_size) == 64);
static_assert(offsetof(PluginGui, set_size) == 72);
static_assert(offsetof(PluginGui, set_parent) == 80);
static_assert(offsetof(PluginGui, set_transient) == 88);
static_assert(offsetof(PluginGui, suggest_title) == 96);
static_assert(offsetof(PluginGui, show) == 104);
static_assert(offsetof(PluginGui, hide) == 112);

struct HostGui {
  void (*resize_hints_changed)(const Host* host) = nullptr;
  // The plug-in starts this one, in contrast to PluginGui::set_size; a false return means the host
  // refused the size.
  bool (*request_resize)(const Host* host, std::uint32_t width, std::uint32_t height) = nullptr;
  bool (*request_show)(const Host* host) = nullptr;
  bool (*request_hide)(const Host* host) = nullptr;
  // The floating window was closed by the user (was_destroyed: the GUI is gone).
  void (*closed)(const Host* host, bool was_destroyed) = nullptr;
};
static_assert(sizeof(HostGui) == 40);
static_assert(offsetof(HostGui, resize_hints_changed) == 0);
static_assert(offsetof(HostGui, request_resize) == 8);
static_assert(offsetof(HostGui, request_show) == 16);
static_assert(offsetof(HostGui, request_hide) == 24);
static_assert(offsetof(HostGui, closed) == 32);

// [SECTION] timer support --------------------------------------------------------

inline constexpr char kExtTimerSupport[] = "clap.timer-support";

// One callback serves every timer of the instance, so the plug-in tells them apart by the timer_id
// that register_timer gave it.
struct PluginTimerSupport {
  void (*on_timer)(const Plugin* plugin, Id timer_id) = nullptr;
};
static_assert(sizeof(PluginTimerSupport) == 8);

struct HostTimerSupport {
  // Writes the new id to timer_id; keep it, as unregister_timer needs it. The period is in
  // milliseconds, so 40 asks for about 25 calls a second.
  bool (*register_timer)(const Host* host, std::uint32_t period_ms, Id* timer_id) = nullptr;
  bool (*unregister_timer)(const Host* host, Id timer_id) = nullptr;
};
static_assert(sizeof(HostTimerSupport) == 16);
static_assert(offsetof(HostTimerSupport, register_timer) == 0);
static_assert(offsetof(HostTimerSupport, unregister_timer) == 8);

// [SECTION] posix fd support -----------------------------------------------------

inline constexpr char kExtPosixFdSupport[] = "clap.posix-fd-support";

// Flags of the fd calls.
inline constexpr std::uint32_t kPosixFdRead = 1u << 0;
inline constexpr std::uint32_t kPosixFdWrite = 1u << 1;
inline constexpr std::uint32_t kPosixFdError = 1u << 2;

struct PluginPosixFdSupport {
  // flags says which conditions are met and can hold several bits, so test each one: 3 means
  // readable and writable.
  void (*on_fd)(const Plugin* plugin, int fd, std::uint32_t flags) = nullptr;
};
static_assert(sizeof(PluginPosixFdSupport) == 8);

// The descriptor number is the key for all three calls. Unregister it before closing it, because
// the system may give the same number to another file.
struct HostPosixFdSupport {
  bool (*register_fd)(const Host* host, int fd, std::uint32_t flags) = nullptr;
  // Replaces the watched set rather than adding to it: to add writing to a descriptor registered
  // for reading, pass 3, not 2.
  bool (*modify_fd)(const Host* host, int fd, std::uint32_t flags) = nullptr;
  bool (*unregister_fd)(const Host* host, int fd) = nullptr;
};
static_assert(sizeof(HostPosixFdSupport) == 24);
static_assert(offsetof(HostPosixFdSupport, register_fd) == 0);
static_assert(offsetof(HostPosixFdSupport, modify_fd) == 8);
static_assert(offsetof(HostPosixFdSupport, unregister_fd) == 16);

}  // namespace quorindel::plugins::clap
