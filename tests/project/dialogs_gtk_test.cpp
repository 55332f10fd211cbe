// The GTK dialogs end to end. Without a display they must give nullopt and not
// crash; with one (xvfb-run) a dialog really opens, is inspected and answered
// from a GTK timer inside its modal loop.

#include "platform/file_dialogs_gtk.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "project/project_dialogs.hpp"
#include "support/temp_dir.hpp"

// Under a display, fontconfig keeps its caches for the life of the process;
// they are not ours. (The accessibility bridge, which does the same through
// plain g_malloc, is kept out with NO_AT_BRIDGE below.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace quorindel::project {
namespace {

// What the timer saw of the open dialog, and how it answers.
struct DialogProbe {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::vector<std::string> filter_names;
  std::string current_name;
  bool seen = false;
  // Answer: cancel, or accept after choosing `folder`/`name`.
  bool accept = false;
  std::string folder;
  std::string name;
};

GtkWidget* visible_file_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    auto* widget = static_cast<GtkWidget*>(w->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget) == TRUE) dialog = widget;
  }
  g_list_free(windows);
  return dialog;
}

void inspect(GtkFileChooser* chooser, DialogProbe& probe) {
  probe.seen = true;
  probe.action = gtk_file_chooser_get_action(chooser);
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = filters; f != nullptr; f = f->next) {
    probe.filter_names.emplace_back(gtk_file_filter_get_name(static_cast<GtkFileFilter*>(f->data)));
  }
  g_slist_free(filters);
  if (probe.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
      probe.current_name = name;
      g_free(name);
    }
  }
}

// Runs every few milliseconds while the test waits in the modal loop.
gboolean answer_dialog(gpointer data) {
  auto* probe = static_cast<DialogProbe*>(data);
  GtkWidget* dialog = visible_file_chooser();
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (!probe->seen) {
    inspect(chooser, *probe);
    if (!probe->accept) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      return G_SOURCE_CONTINUE;
    }
    gtk_file_chooser_set_current_folder(chooser, probe->folder.c_str());
    gtk_file_chooser_set_current_name(chooser, probe->name.c_str());
    return G_SOURCE_CONTINUE;  // the folder loads asynchronously: accept on a later tick
  }
  // The chooser may turn the first accept down while it checks the folder;
  // keep answering until the dialog is gone.
  if (probe->accept) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_CONTINUE;
}

// Shows one dialog through `show` while a timer answers it.
template <class Show>
auto answered(DialogProbe& probe, Show show) {
  const guint timer = g_timeout_add(50, answer_dialog, &probe);
  auto result = show();
  g_source_remove(timer);
  return result;
}

TEST(GtkFileDialogs, RunsWithOrWithoutADisplayAndKeepsTheCLocale) {
  const std::string locale_before = std::setlocale(LC_ALL, nullptr);
  const testing::ScopedEnv no_accessibility_bridge("NO_AT_BRIDGE", "1");
  const testing::ScopedEnv in_memory_settings("GSETTINGS_BACKEND", "memory");  // leave the user's settings alone
  platform::GtkFileDialogs dialogs;
  const bool available = dialogs.available();
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale_before);

  if (!available) {
    EXPECT_EQ(open_project_dialog(dialogs), std::nullopt);
    EXPECT_EQ(save_project_dialog(dialogs), std::nullopt);
    EXPECT_EQ(dialogs.pick_folder(), std::nullopt);
    GTEST_SKIP() << "no display: only the headless behaviour was checked (run under xvfb-run for the rest)";
  }

  DialogProbe open_probe;
  EXPECT_EQ(answered(open_probe, [&] { return open_project_dialog(dialogs); }), std::nullopt);
  EXPECT_TRUE(open_probe.seen);
  EXPECT_EQ(open_probe.action, GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_EQ(open_probe.filter_names, std::vector<std::string>{"Quorindel Project"});

  DialogProbe save_probe;
  EXPECT_EQ(answered(save_probe, [&] { return save_project_dialog(dialogs); }), std::nullopt);
  EXPECT_EQ(save_probe.action, GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_EQ(save_probe.current_name, "project.quorindel");
  EXPECT_EQ(save_probe.filter_names, std::vector<std::string>{"Quorindel Project"});

  const testing::TempDir dir;
  DialogProbe accept_probe;
  accept_probe.accept = true;
  accept_probe.folder = dir.path().string();
  accept_probe.name = "song";
  EXPECT_EQ(answered(accept_probe, [&] { return save_project_dialog(dialogs); }), dir / "song.quorindel");

  DialogProbe folder_probe;
  EXPECT_EQ(answered(folder_probe, [&] { return dialogs.pick_folder(); }), std::nullopt);
  EXPECT_EQ(folder_probe.action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale_before);
}

}  // namespace
}  // namespace quorindel::project
