#pragma once
// What the VST3 test bundles record about the host's calls, read by the
// tests through the bundle's exported quorindel_vst3_test_record(). The test
// keeps the bundle's library open itself, so the record outlives each load;
// quorindel_vst3_test_reset() clears it between tests.

#include <cstdint>

namespace quorindel::testing {

struct Vst3TestEvent {
  std::uint16_t type = 0;       // vst3 event type
  std::int16_t channel = 0;
  std::int16_t pitch = 0;
  float value = 0.0f;           // velocity or pressure
  std::int32_t sample_offset = 0;
  std::int32_t note_id = 0;
  float tuning = 0.0f;          // cents
};

struct Vst3TestParam {
  std::uint32_t id = 0;
  double value = 0.0;
};

struct Vst3TestRecord {
  int live_objects = 0;         // factory, components and controllers alive
  int module_entries = 0;       // ModuleEntry calls minus ModuleExit calls
  int initialized = 0;          // initialize minus terminate
  int connections = 0;          // connect minus disconnect, both sides
  int handler_refs = 0;         // component handlers the controller holds
  int messages_received = 0;    // host-made messages that reached the controller
  double message_gain = -1.0;   // the value the component's message carried
  int active = 0;
  int processing = 0;
  int event_bus_active = 0;
  int host_name_ok = 0;         // the host context answered "Quorindel"
  int arrangement_inputs = -1;  // num_ins of the last set_bus_arrangements
  double setup_sample_rate = 0.0;
  int setup_max_block = 0;
  int setup_mode = -1;
  int setup_sample_size = -1;
  int blocks = 0;
  int last_num_samples = 0;
  int last_num_inputs = 0;
  int last_num_outputs = 0;
  std::uint32_t context_state = 0;
  double context_tempo = 0.0;
  double context_sample_rate = 0.0;
  std::int64_t context_project_samples = 0;
  double context_project_music = 0.0;
  double context_bar_position = 0.0;
  int context_tsig_num = 0;
  int context_tsig_den = 0;
  int event_count = 0;
  Vst3TestEvent events[256];
  int param_count = 0;
  Vst3TestParam params[512];
  // The gain bundles' input buses in the last block: channel counts and the
  // first frame of each channel (main: up to 4, side: up to 2).
  int last_main_in_channels = 0;
  float last_main_in[4] = {};
  int last_side_in_channels = 0;
  float last_side_in[2] = {};
  // The gain bundle's editor view (X11EmbedWindowID).
  int views_alive = 0;
  int view_attached = 0;
  std::uintptr_t view_parent = 0;   // the window attached() was given
  std::uintptr_t view_window = 0;   // the editor's own window (X11 or HWND)
  int view_width = 0;
  int view_height = 0;
  int view_run_loop = 0;            // the frame offered a run loop and took the handlers
  int view_clicks = 0;              // a click sets Gain to 0.25 through perform_edit
};

}  // namespace quorindel::testing

extern "C" {
using QuorindelVst3TestRecordFn = quorindel::testing::Vst3TestRecord* (*)();
using QuorindelVst3TestResetFn = void (*)();
}
