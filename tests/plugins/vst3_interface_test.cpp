// Our VST3 interface layer on its own: identifiers in the system's byte order,
// reference counting, UTF-16 text, the state container and module lookup.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "plugins/vst3/implements.hpp"
#include "plugins/vst3/text.hpp"
#include "plugins/vst3_host_objects.hpp"
#include "plugins/vst3_plugin.hpp"
#include "support/temp_dir.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

using namespace vst3;

// The published four words, big-endian, as Linux lays them out; Windows
// builds use the COM GUID layout, whose first three fields (32, 16 and 16
// bits) are little-endian.
std::array<std::uint8_t, 16> laid_out(std::array<std::uint8_t, 16> bytes) {
#ifdef _WIN32
  // Reverses bytes 0-3, 4-5 and 6-7 and leaves the last eight alone. For IComponent below, E8 31
  // FF 31 becomes 31 FF 31 E8, F2 D5 becomes D5 F2 and 43 01 becomes 01 43.
  std::reverse(bytes.begin(), bytes.begin() + 4);
  std::reverse(bytes.begin() + 4, bytes.begin() + 6);
  std::reverse(bytes.begin() + 6, bytes.begin() + 8);
#endif
  return bytes;
}

TEST(Vst3Interface, IdentifiersAreBigEndianWords) {
  // The first eight bytes are zero, so this identifier is the same in both layouts. It takes the
  // next ones to show whether the byte order is right.
  const auto funknown = laid_out({0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  // Compared as raw memory, because an identifier crosses the plug-in boundary as 16 plain bytes.
  EXPECT_EQ(std::memcmp(FUnknown::iid.data(), funknown.data(), 16), 0);
  const auto component =
      laid_out({0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02});
  EXPECT_EQ(std::memcmp(IComponent::iid.data(), component.data(), 16), 0);
  // Published values a real factory and processor compare against.
  const auto factory3 =
      laid_out({0x45, 0x55, 0xA2, 0xAB, 0xC1, 0x23, 0x4E, 0x57, 0x9B, 0x12, 0x29, 0x10, 0x36, 0x87, 0x89, 0x31});
  EXPECT_EQ(std::memcmp(IPluginFactory3::iid.data(), factory3.data(), 16), 0);
  const auto parameter_changes =
      laid_out({0xA4, 0x77, 0x96, 0x63, 0x0B, 0xB6, 0x4A, 0x56, 0xB4, 0x43, 0x84, 0xA8, 0x46, 0x6F, 0xEB, 0x9D});
  EXPECT_EQ(std::memcmp(IParameterChanges::iid.data(), parameter_changes.data(), 16), 0);
}

// A counted object to watch Ptr and Implements at work.
class Probe final : public Implements<IBStream, IConnectionPoint> {
 public:
  // Keeps a reference to the caller's flag, which must therefore outlive the object.
  explicit Probe(bool& destroyed) : destroyed_(destroyed) {}
  ~Probe() override { destroyed_ = true; }
  // These overrides exist to make the class concrete. They report success without touching the
  // output pointers, so nothing may rely on the counts or positions they would return.
  tresult read(void*, int32, int32*) override { return kResultOk; }
  tresult write(void*, int32, int32*) override { return kResultOk; }
  tresult seek(int64, int32, int64*) override { return kResultOk; }
  tresult tell(int64*) override { return kResultOk; }
  tresult connect(IConnectionPoint*) override { return kResultOk; }
  tresult disconnect(IConnectionPoint*) override { return kResultOk; }
  tresult notify(IMessage*) override { return kResultOk; }

 private:
  // A reference and not a copy, so the flag can be read after the object has deleted itself.
  bool& destroyed_;
};

TEST(Vst3Interface, ReferencesAreCountedAndReleasedOnce) {
  bool destroyed = false;
  {
    // A new object starts with one reference, and this Ptr takes it over without adding a second.
    Ptr<Probe> owner = make_object<Probe>(destroyed);
    EXPECT_EQ(owner->reference_count(), 1u);
    {
      // The cast chooses the interface to ask through. The queries then go from stream to
      // connection point to FUnknown and back to a stream, so each interface has to lead to the
      // others.
      Ptr<IConnectionPoint> point = query<IConnectionPoint>(static_cast<IBStream*>(owner.get()));
      ASSERT_TRUE(point);
      Ptr<FUnknown> unknown = query<FUnknown>(point.get());
      ASSERT_TRUE(unknown);
      Ptr<IBStream> copy = query<IBStream>(unknown.get());
      // Moving hands the reference over: `copy` becomes null and the count stays put. The four
      // holders are `owner`, `point`, `unknown` and `moved`.
      Ptr<IBStream> moved = std::move(copy);
      EXPECT_FALSE(copy);
      EXPECT_EQ(owner->reference_count(), 4u);
      EXPECT_FALSE(query<IComponent>(point.get()));   // not offered: no reference taken
      EXPECT_EQ(owner->reference_count(), 4u);
    }
    // The inner Ptrs have each released once. A missing release would leave more than 1 here, and
    // a double one would have destroyed the object early.
    EXPECT_EQ(owner->reference_count(), 1u);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

TEST(Vst3Interface, Utf16TextRoundTripsAndRejectsBrokenSurrogates) {
  char16 buffer[128];
  // Covers both encodings: the arrow takes one UTF-16 unit, the clef a surrogate pair.
  to_utf16("Gain \xE2\x86\x92 \xF0\x9D\x84\x9E", buffer, 128);   // "Gain → 𝄞"
  EXPECT_EQ(from_utf16(buffer, 128), std::optional<std::string>("Gain \xE2\x86\x92 \xF0\x9D\x84\x9E"));

  char16 small[4];
  // The size counts the terminator, so four units hold three characters.
  to_utf16("abcdef", small, 4);
  EXPECT_EQ(from_utf16(small, 4), std::optional<std::string>("abc"));
  // Two letters, a pair and the terminator need five units. Three would be free for text, which
  // leaves room for half the pair, and half a pair must not be written.
  to_utf16("ab\xF0\x9D\x84\x9E", small, 4);    // the pair does not fit: cut before it
  EXPECT_EQ(from_utf16(small, 4), std::optional<std::string>("ab"));

  // 0xD834 opens a pair but is followed by 'b'. The whole text is refused, not just the broken
  // character.
  const char16 unpaired[] = {u'a', 0xD834, u'b', 0};
  EXPECT_EQ(from_utf16(unpaired, 4), std::nullopt);
  // Without a terminator the given length ends the text, so reading must stop at the second unit.
  const char16 unterminated[] = {u'x', u'y'};
  EXPECT_EQ(from_utf16(unterminated, 2), std::optional<std::string>("xy"));
}

TEST(Vst3Interface, MemoryStreamReadsWritesAndSeeksWithinBounds) {
  auto s = make_object<Vst3MemoryStream>();
  char data[] = "abcdef";
  int32 n = 0;
  ASSERT_EQ(s->write(data, 6, &n), kResultOk);
  EXPECT_EQ(n, 6);
  int64 pos = -1;
  EXPECT_EQ(s->seek(2, kSeekSet, &pos), kResultOk);
  EXPECT_EQ(pos, 2);
  // Zero-filled and longer than the data, so the four bytes read below end up as a terminated
  // string.
  char out[8] = {};
  // Eight bytes are asked for and four remain after position 2. A short read is still a success;
  // the caller learns the real count from `n`.
  ASSERT_EQ(s->read(out, 8, &n), kResultOk);
  EXPECT_EQ(n, 4);
  EXPECT_STREQ(out, "cdef");
  // Seeking past the end is refused, so it cannot be used to grow the stream. The result pointer
  // may be null.
  EXPECT_NE(s->seek(1, kSeekEnd, nullptr), kResultOk);
  // From the end of six bytes, -7 would land at -1, while -6 below lands exactly on 0 and is
  // allowed.
  EXPECT_NE(s->seek(-7, kSeekEnd, nullptr), kResultOk);
  EXPECT_EQ(s->seek(-6, kSeekEnd, &pos), kResultOk);
  EXPECT_EQ(pos, 0);
  EXPECT_NE(s->read(out, -1, &n), kResultOk);
}

TEST(Vst3Interface, StateContainerRoundTripsAndRejectsDamage) {
  const std::vector<std::uint8_t> component = {1, 2, 3};
  const std::vector<std::uint8_t> controller = {9};
  const auto bytes = encode_vst3_state(component, controller);
  // The terms are, in order: magic, version, component length, component, controller length,
  // controller. That makes 28 bytes and gives the offsets for the damage below: 0 is the magic, 4
  // the version, and 8 to 15 the component length.
  ASSERT_EQ(bytes.size(), 4u + 4u + 8u + 3u + 8u + 1u);
  const auto parts = decode_vst3_state(bytes);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->component, component);
  EXPECT_EQ(parts->controller, controller);

  // Each change works on its own copy of the valid bytes, so a refusal comes from that one change.
  auto damaged = [&](auto&& change) {
    auto b = bytes;
    change(b);
    return decode_vst3_state(b).has_value();
  };
  EXPECT_FALSE(damaged([](auto& b) { b[0] = 'X'; }));                  // magic
  EXPECT_FALSE(damaged([](auto& b) { b[4] = 2; }));                    // version
  EXPECT_FALSE(damaged([](auto& b) { b.pop_back(); }));                // truncated
  EXPECT_FALSE(damaged([](auto& b) { b.push_back(0); }));              // trailing byte
  EXPECT_FALSE(damaged([](auto& b) { b[15] = 0x80; }));                // length far past the end
  // Empty input is not a valid container, so code that treats empty state as "nothing saved" has
  // to check for it before decoding.
  EXPECT_FALSE(decode_vst3_state(std::vector<std::uint8_t>{}).has_value());
}

TEST(Vst3Interface, ModuleFileOfBundlesAndPlainFiles) {
  const auto bundle = testing::vst3_bundle_path("QuorindelGain");
  EXPECT_EQ(vst3_module_file(bundle), testing::vst3_module_path("QuorindelGain"));
  // A path that is already a module file comes back unchanged.
  EXPECT_EQ(vst3_module_file(testing::vst3_module_path("QuorindelGain")), testing::vst3_module_path("QuorindelGain"));

  testing::TempDir dir;
#ifdef _WIN32
  // A module named unlike its bundle is found; another architecture's is not.
  dir.write(testing::vst3_module_in_bundle("Odd", "other"), "x");
  dir.write("Odd.vst3/Contents/x86_64-linux/Odd.so", "x");
  EXPECT_EQ(vst3_module_file(dir / "Odd.vst3"), dir / testing::vst3_module_in_bundle("Odd", "other"));
#else
  dir.write("Odd.vst3/Contents/x86_64-linux/other.so", "x");
  // This module carries the bundle's name but belongs to another architecture, so a search going
  // by name alone would pick the wrong one.
  dir.write("Odd.vst3/Contents/aarch64-linux/Odd.so", "x");
#if !defined(__aarch64__)
  // Left out on ARM builds, where the aarch64 folder is the matching one and the expected path
  // would differ.
  EXPECT_EQ(vst3_module_file(dir / "Odd.vst3"), dir / "Odd.vst3/Contents/x86_64-linux/other.so");
#endif
#endif
  EXPECT_EQ(vst3_module_file(dir / "Missing.vst3"), std::nullopt);
  // The directory exists but has nothing in it: the answer is the same empty result as for a
  // missing bundle, not an error.
  std::filesystem::create_directories(dir / "Empty.vst3");
  EXPECT_EQ(vst3_module_file(dir / "Empty.vst3"), std::nullopt);
}

}  // namespace
}  // namespace quorindel::plugins
