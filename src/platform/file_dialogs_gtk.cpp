/*
 * Shows GTK 3 file choosers and returns the chosen local path. The three dialog methods differ
 * only in the action, filters and name they pass to run_chooser, which makes sure GTK is set up,
 * builds the dialog, runs it modally and destroys it before returning. No dialog outlives its
 * call; the only state kept is the result of the one GTK set-up.
 */
#include "platform/file_dialogs_gtk.hpp"

#include <cstdio>
#include <string>

#include <gtk/gtk.h>

namespace quorindel::platform {

namespace {

// Once per process: GTK must not call setlocale, or the whole program would
// switch to the user's locale (decimal commas) behind everyone's back.
bool gtk_ready() {
  // A failure is remembered too: later calls neither retry nor print the message again.
  static const bool ready = [] {
    // Has to precede gtk_init_check, which is where GTK would otherwise set the locale.
    gtk_disable_setlocale();
    const bool ok = gtk_init_check(nullptr, nullptr) == TRUE;
    if (!ok) std::fputs("[dialogs] no display for GTK; file dialogs are unavailable\n", stderr);
    return ok;
  }();
  return ready;
}

// Destroying a dialog only queues the work of taking it off the screen; with no GTK loop running
// afterwards, that work must be drained here.
void pump_pending_events() {
  while (gtk_events_pending() == TRUE) gtk_main_iteration();
}

// "*.json" matching any ASCII case: "*.[jJ][sS][oO][nN]".
std::string case_insensitive_glob(const std::string& extension) {
  std::string glob = "*.";
  for (char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      glob += '[';
      glob += lower ? c : static_cast<char>(c - 'A' + 'a');
      glob += lower ? static_cast<char>(c - 'a' + 'A') : c;
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Escaped so that the character matches itself instead of acting as a pattern.
      glob += '\\';
      glob += c;
    } else {
      // Digits and the bytes of non-ASCII letters pass unchanged: "mp3" gives "*.[mM][pP]3", and
      // an accented letter matches in its given case only.
      glob += c;
    }
  }
  return glob;
}

std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action,
                                                 std::span<const FileFilter> filters,
                                                 const std::string* suggested_name) {
  if (!gtk_ready()) return std::nullopt;
  const char* accept_label = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept_label, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // the chooser takes it over
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    // Without this the chooser would accept the name of an existing file without asking.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (suggested_name != nullptr) gtk_file_chooser_set_current_name(chooser, suggested_name->c_str());
  }

  std::optional<std::filesystem::path> chosen;
  // The name has to be read while the dialog still exists. Any other response, such as closing the
  // window, leaves chosen empty like a cancel.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Raw bytes of the local file name; nullptr for a location that is not local.
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(std::string(name));
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  pump_pending_events();
  return chosen;
}

}  // namespace

bool GtkFileDialogs::available() { return gtk_ready(); }

std::optional<std::filesystem::path> GtkFileDialogs::open_file(std::span<const FileFilter> filters) {
  return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, filters, nullptr);
}

std::optional<std::filesystem::path> GtkFileDialogs::save_file(std::span<const FileFilter> filters,
                                                               std::string_view suggested_name) {
  // GTK needs a terminated string, which a string_view does not promise; this copy lives until the
  // modal call returns.
  const std::string name(suggested_name);
  return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, filters, &name);
}

std::optional<std::filesystem::path> GtkFileDialogs::pick_folder() {
  return run_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, nullptr);
}

std::shared_ptr<FileDialogs> make_native_file_dialogs() { return std::make_shared<GtkFileDialogs>(); }

}  // namespace quorindel::platform
