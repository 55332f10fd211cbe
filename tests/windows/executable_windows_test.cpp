// The Windows executable itself: one file whose imports are only DLLs that
// Windows ships, and its plug-in probe mode on the Windows test plug-ins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "plugins/clap_library.hpp"
#include "plugins/probe.hpp"
#include "support/temp_dir.hpp"
#include "windows_paths.hpp"

namespace quorindel {
namespace {

using testing::wine_path;

std::filesystem::path test_clap(const char* name) {
  return wine_path(QUORINDEL_TEST_CLAP_DIR) / (std::string(name) + ".clap");
}

// The names of the DLLs a PE32+ image imports (plain and delay-loaded), in
// lower case.
std::vector<std::string> imported_dlls(const std::string& image) {
  // Reads little-endian and throws at the end of the image instead of reading past it. The casts
  // matter where char is signed: a byte 0x80 would otherwise widen to 0xFFFFFF80 and swamp the
  // high byte.
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    if (at + 2 > image.size()) throw std::runtime_error("truncated image");
    return static_cast<std::uint8_t>(image[at]) | (static_cast<std::uint8_t>(image[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | (u16(at + 2) << 16); };
  // The four bytes at 0x3C hold the file offset of the PE signature. The signature below is built
  // with an explicit length of 4, because its two zero bytes would end a plain C string.
  const std::size_t pe = u32(0x3C);
  if (image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) throw std::runtime_error("not a PE image");
  const std::size_t coff = pe + 4;
  const std::uint32_t sections = u16(coff + 2);
  const std::uint32_t optional_size = u16(coff + 16);
  const std::size_t optional = coff + 20;
  // The offset 112 of the directories below holds only for PE32+; in a 32-bit image they start at
  // 96, so other formats are refused here.
  if (u16(optional) != 0x20B) throw std::runtime_error("not PE32+");
  const std::size_t directories = optional + 112;
  const std::size_t section_table = optional + optional_size;
  // Turns an address in the loaded image into an offset in the file, as sections lie at different
  // places in the two. With a section loaded at 0x3000 and stored at 0x1800, address 0x3010
  // becomes offset 0x1810.
  auto file_offset = [&](std::uint32_t rva) -> std::size_t {
    for (std::uint32_t s = 0; s < sections; ++s) {
      const std::size_t h = section_table + s * 40;
      const std::uint32_t va = u32(h + 12);
      // The size in memory (+8) and the size on disk (+16) differ, since the latter is rounded up
      // to the file alignment; the larger one decides what belongs to the section.
      const std::uint32_t size = std::max(u32(h + 8), u32(h + 16));
      if (rva >= va && rva < va + size) return rva - va + u32(h + 20);
    }
    throw std::runtime_error("address outside every section");
  };
  // Linkers write DLL names in varying case, so KERNEL32.dll and kernel32.dll must come out the
  // same for the set lookup in the test.
  auto c_string = [&](std::uint32_t rva) {
    const std::size_t at = file_offset(rva);
    std::string name(image.c_str() + at);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
  };
  std::vector<std::string> out;
  // Import directory (1): 20-byte descriptors, name at +12.
  if (const std::uint32_t rva = u32(directories + 1 * 8); rva != 0) {
    // No count is stored: the table ends with a zeroed descriptor, so a zero name address stops
    // the walk. If the end mark is absent, u32 throws at the end of the image.
    for (std::size_t d = file_offset(rva); u32(d + 12) != 0; d += 20) out.push_back(c_string(u32(d + 12)));
  }
  // Delay-load directory (13): 32-byte descriptors, name at +4.
  if (const std::uint32_t rva = u32(directories + 13 * 8); rva != 0) {
    for (std::size_t d = file_offset(rva); u32(d + 4) != 0; d += 32) out.push_back(c_string(u32(d + 4)));
  }
  return out;
}

TEST(WindowsExecutable, ImportsOnlyDllsWindowsShips) {
  auto image = platform::read_file(wine_path(QUORINDEL_EXECUTABLE));
  ASSERT_TRUE(image.ok()) << image.error();
  const std::vector<std::string> dlls = imported_dlls(*image);
  // With an empty list the loop below would pass without having checked anything.
  ASSERT_FALSE(dlls.empty());
  const std::set<std::string> shipped = {
      "kernel32.dll", "user32.dll",  "gdi32.dll",   "shell32.dll", "ole32.dll",    "oleaut32.dll",
      "advapi32.dll", "ws2_32.dll",  "crypt32.dll", "bcrypt.dll",  "winmm.dll",    "opengl32.dll",
      "imm32.dll",    "comdlg32.dll", "shlwapi.dll", "msvcrt.dll", "ksuser.dll",   "avrt.dll",
      "mfplat.dll",   "ntdll.dll",   "dwmapi.dll",  "uxtheme.dll", "setupapi.dll", "version.dll",
      "comctl32.dll", "mfreadwrite.dll", "wmcodecdsp.dll", "propsys.dll"};
  for (const std::string& dll : dlls) {
    EXPECT_TRUE(shipped.count(dll) == 1) << "quorindel.exe imports " << dll << ", which Windows does not ship";
  }
  // The runtime DLLs of a MinGW build. None is in the set above, so the loop already rejects them;
  // this check names the one that was not linked statically.
  for (const char* runtime : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}) {
    EXPECT_EQ(std::count(dlls.begin(), dlls.end(), runtime), 0) << runtime;
  }
}

struct ProbeCase {
  const char* label;
  std::filesystem::path plugin;
  int exit_code;
};

TEST(WindowsExecutable, PluginProbeExitCodes) {
  const ProbeCase cases[] = {
      {"working CLAP plug-in", test_clap("quorindel_test_plugins"), 0},
      {"missing path", std::filesystem::path("C:\\no\\such\\Plugin.clap"), 1},
  };
  for (const ProbeCase& c : cases) {
    platform::ChildProcessOptions o;
    o.program = wine_path(QUORINDEL_EXECUTABLE);
    o.args = {std::string(plugins::kPluginProbeFlag), platform::path_text(c.plugin)};
    o.timeout = std::chrono::seconds(60);
    auto r = platform::run_child_process(o);
    // Must stop the test on failure, because the lines below read the result through r.
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error();
    EXPECT_EQ(r->end, platform::ChildEnd::Exited) << c.label;
    EXPECT_EQ(r->exit_code, c.exit_code) << c.label << ": " << r->stderr_text;
  }
}

TEST(WindowsExecutable, ProbeInSubprocessCatchesNativeFaults) {
  plugins::ProbeOptions options;
  options.executable = wine_path(QUORINDEL_EXECUTABLE);
  options.timeout = std::chrono::seconds(60);
  const auto good = plugins::probe_plugin_in_subprocess(platform::path_text(test_clap("quorindel_test_plugins")),
                                                        options);
  EXPECT_TRUE(good.ok()) << (good.ok() ? "" : good.error());
  // The plug-in's failure must stay in the child: this process lives on and receives it as an
  // error with the probe's prefix.
  const auto crash = plugins::probe_plugin_in_subprocess(
      platform::path_text(test_clap("quorindel_test_crash_in_process")), options);
  ASSERT_FALSE(crash.ok());
  EXPECT_NE(crash.error().find("Plugin probe failed: "), std::string::npos) << crash.error();
}

TEST(WindowsPlugins, ClapDllLoadsThroughTheLoader) {
  auto library = plugins::load_clap_library(test_clap("quorindel_test_plugins"));
  ASSERT_TRUE(library.ok()) << library.error();
  ASSERT_NE((*library)->plugin_factory(), nullptr);
  // A second load of the same file shares the open library.
  auto again = plugins::load_clap_library(test_clap("quorindel_test_plugins"));
  ASSERT_TRUE(again.ok()) << again.error();
  // Compares the addresses of the library objects, so a second, separate object for the same file
  // would fail here.
  EXPECT_EQ(library->get(), again->get());
  auto missing = plugins::load_clap_library("C:\\no\\such\\Plugin.clap");
  ASSERT_FALSE(missing.ok());
  // rfind with start position 0 can match only at the very beginning, which makes this a test of
  // the prefix; the system's own reason follows it unchecked.
  EXPECT_EQ(missing.error().rfind("Failed to open CLAP library C:\\no\\such\\Plugin.clap: ", 0), 0U)
      << missing.error();
}

}  // namespace
}  // namespace quorindel
