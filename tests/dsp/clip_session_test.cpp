// The clip edit session: edit stack, undo and redo, the render cache.
#include "dsp/clip_session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dsp/offline_pitch.hpp"

namespace quorindel::dsp {
namespace {

using Edits = std::vector<ClipEdit>;

std::vector<float> ramp(std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i);
  return out;
}

TEST(ClipSession, FreshSessionIsEmptyAndDirty) {
  ClipSession s;
  EXPECT_TRUE(s.original().empty());
  EXPECT_TRUE(s.edits().empty());
  EXPECT_EQ(s.sample_rate(), 48000U);
  EXPECT_TRUE(s.dirty());
  EXPECT_FALSE(s.undo());
  EXPECT_FALSE(s.redo());
  EXPECT_TRUE(s.dirty());
  // Asking for the length renders first, because edits can change it; that is what clears the
  // dirty flag, even for an empty clip. The failed undo and redo above leave the flag alone.
  EXPECT_EQ(s.len_samples(), 0U);
  EXPECT_FALSE(s.dirty());
  EXPECT_EQ(s.duration_secs(), 0.0F);
}

TEST(ClipSession, UndoAndRedoStepThroughWholeStacks) {
  const ClipEdit a = ClipEdit::Reverse{};
  const ClipEdit b = ClipEdit::FadeIn{2};
  const ClipEdit c = ClipEdit::Normalize{0.5F};
  const ClipEdit d = ClipEdit::Trim{1, 3};

  ClipSession s;
  s.load_mono({1.0F, 2.0F, 3.0F, 4.0F}, 48000);
  s.push_edit(a);
  EXPECT_TRUE(s.undo());
  EXPECT_TRUE(s.edits().empty());
  EXPECT_TRUE(s.redo());
  EXPECT_EQ(s.edits(), Edits{a});
  EXPECT_FALSE(s.redo());

  s.push_edit(b);
  s.push_edit(c);
  // Each entry is a whole edit list as it stood before a push, not a single edit, so an undo puts
  // back a list and has no edit to invert.
  EXPECT_EQ(s.undo_stack(), (std::vector<Edits>{{}, {a}, {a, b}}));
  EXPECT_TRUE(s.undo());
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(s.edits(), Edits{a});
  // The last entry is the next one to redo. Undoing from {a, b, c} stored that list first and {a,
  // b} after it, so one redo from {a} gives {a, b}.
  EXPECT_EQ(s.redo_stack(), (std::vector<Edits>{{a, b, c}, {a, b}}));
  EXPECT_TRUE(s.redo());
  EXPECT_EQ(s.edits(), (Edits{a, b}));

  // A new edit after an undo discards what could be redone.
  s.push_edit(d);
  // The redone list {a, b} is the base for d; c lived only in the discarded redo entry and cannot
  // come back.
  EXPECT_EQ(s.edits(), (Edits{a, b, d}));
  EXPECT_TRUE(s.redo_stack().empty());
  EXPECT_FALSE(s.redo());
  EXPECT_EQ(s.rendered(), (std::vector<float>{1.5F, 2.0F}));  // {4,3,2,1} -> {0,1.5,2,1} -> {1.5,2}

  // Undo all the way back, then one more fails.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.undo()) << i;
  EXPECT_TRUE(s.edits().empty());
  EXPECT_FALSE(s.undo());
  EXPECT_EQ(s.rendered(), (std::vector<float>{1.0F, 2.0F, 3.0F, 4.0F}));
}

TEST(ClipSession, RenderIsCachedUntilTheNextChange) {
  ClipSession s;
  s.load_mono({1.0F, 2.0F}, 48000);
  EXPECT_TRUE(s.dirty());
  // Reading the render is what builds it and clears the dirty flag. The pointer is used only
  // before the next change, while the render it refers to is still the current one.
  const std::vector<float>* first = &s.rendered();
  EXPECT_FALSE(s.dirty());
  EXPECT_EQ(*first, (std::vector<float>{1.0F, 2.0F}));
  s.refresh_render_cache();
  EXPECT_FALSE(s.dirty());

  s.push_edit(ClipEdit::Reverse{});
  EXPECT_TRUE(s.dirty());
  // The length query alone brings the render up to date, so the rendered() call after it finds a
  // clean cache.
  EXPECT_EQ(s.len_samples(), 2U);
  EXPECT_FALSE(s.dirty());
  EXPECT_EQ(s.rendered(), (std::vector<float>{2.0F, 1.0F}));
  EXPECT_TRUE(s.undo());
  EXPECT_TRUE(s.dirty());
  EXPECT_EQ(s.rendered(), (std::vector<float>{1.0F, 2.0F}));
  EXPECT_TRUE(s.redo());
  EXPECT_TRUE(s.dirty());
  EXPECT_EQ(s.rendered(), (std::vector<float>{2.0F, 1.0F}));
}

TEST(ClipSession, LoadClearsEverything) {
  ClipSession s;
  s.load_mono({1.0F, 2.0F, 3.0F}, 44100);
  s.push_edit(ClipEdit::Reverse{});
  s.push_edit(ClipEdit::Reverse{});
  // After two pushes and one undo, the edit list, the undo stack and the redo stack each hold one
  // entry, and the next line fills the render cache. The second load thus has something to clear
  // in every one of them.
  s.undo();
  (void)s.rendered();
  s.load_mono({5.0F}, 22050);
  EXPECT_EQ(s.original(), std::vector<float>{5.0F});
  EXPECT_EQ(s.sample_rate(), 22050U);
  EXPECT_TRUE(s.edits().empty());
  EXPECT_TRUE(s.undo_stack().empty());
  EXPECT_TRUE(s.redo_stack().empty());
  EXPECT_TRUE(s.dirty());
  EXPECT_EQ(s.rendered(), std::vector<float>{5.0F});
}

TEST(ClipSession, DestructiveApplyBakesTheRender) {
  ClipSession s;
  s.load_mono(ramp(6), 48000);
  s.push_edit(ClipEdit::Trim{1, 5});
  s.push_edit(ClipEdit::Reverse{});
  s.undo();
  // Works on the current render: Trim{1, 5} leaves {1, 2, 3, 4}, the undone Reverse takes no part,
  // and the silence clears the first two. The result replaces the original and the history goes
  // with it, so this step cannot be undone.
  s.apply_edit_destructive(ClipEdit::Silence{0, 2});
  EXPECT_EQ(s.original(), (std::vector<float>{0.0F, 0.0F, 3.0F, 4.0F}));
  EXPECT_TRUE(s.edits().empty());
  EXPECT_TRUE(s.undo_stack().empty());
  EXPECT_TRUE(s.redo_stack().empty());
  EXPECT_TRUE(s.dirty());
  EXPECT_FALSE(s.undo());
  EXPECT_EQ(s.rendered(), s.original());
}

TEST(ClipSession, DurationAndSample) {
  ClipSession s;
  s.load_mono(std::vector<float>(96000, 0.1F), 48000);
  EXPECT_FLOAT_EQ(s.duration_secs(), 2.0F);
  // Duration follows the render, not the original: 96000 samples become 48000, which is one second
  // at 48000 Hz.
  s.push_edit(ClipEdit::Stretch{0.5F});
  EXPECT_FLOAT_EQ(s.duration_secs(), 1.0F);

  const model::Sample sample = s.to_sample("take 3");
  EXPECT_EQ(sample.name, "take 3");
  EXPECT_EQ(sample.sample_rate, 48000U);
  EXPECT_EQ(sample.channels, 1U);
  EXPECT_EQ(*sample.data, s.rendered());
  EXPECT_NE(sample.data->data(), s.rendered().data());  // a copy

  // Rate 0: no duration, and no render either.
  s.load_mono(std::vector<float>(10, 0.0F), 0);
  // Returning 0 early avoids a division by the zero rate; the dirty flag still being set shows
  // that nothing was rendered on the way.
  EXPECT_EQ(s.duration_secs(), 0.0F);
  EXPECT_TRUE(s.dirty());
}

TEST(ClipSession, PitchCorrectionEditRendersOfflineCorrection) {
  std::vector<float> tone(9000);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 450.0 * static_cast<double>(i) / 44100.0));
  }
  PitchCorrectionParams params;
  params.snap_mode = model::AutotuneSnapMode::Chromatic;
  const model::Tuning tuning{model::Tuning::EqualDivisions{24, 0}};

  ClipSession s;
  s.load_mono(tone, 44100);
  s.push_edit(ClipEdit::PitchCorrection{tuning, params});
  // The session must pass its rate, parameters and tuning on unchanged to match a direct call
  // exactly. The last check shows that the correction altered the tone, so the match does not come
  // from both sides leaving the audio alone.
  EXPECT_EQ(s.rendered(), process_offline(tone, 44100, params, tuning));
  EXPECT_EQ(s.len_samples(), tone.size());
  EXPECT_NE(s.rendered(), tone);
}


// A push onto a rendered stack renders that one edit; Undo and Redo right
// after swap the two kept renders; every render equals one made from scratch.
TEST(ClipSession, RendersAreReusedAcrossPushUndoAndRedo) {
  // Stretch and Trim are in the list because they change the length: eight samples become 16, then
  // 7. A render reused for the wrong stack would then often differ in size as well as in values.
  const std::vector<ClipEdit> edits{ClipEdit::Reverse{}, ClipEdit::FadeIn{3}, ClipEdit::Stretch{2.0F},
                                    ClipEdit::Trim{2, 9}, ClipEdit::Normalize{0.5F}};
  // The reference result: a new session gets all its edits before its only render, so no earlier
  // render can be reused. The auto return type drops the reference, which copies the samples out
  // before fresh is destroyed.
  auto scratch_render = [](const std::vector<ClipEdit>& stack) {
    ClipSession fresh;
    fresh.load_mono(ramp(8), 48000);
    for (const ClipEdit& e : stack) fresh.push_edit(e);
    return fresh.rendered();
  };
  ClipSession s;
  s.load_mono(ramp(8), 48000);
  std::vector<ClipEdit> stack;
  for (const ClipEdit& e : edits) {
    // Renders are compared by pointer below because a repeated render would hold equal samples;
    // only the address tells a kept render from a new one.
    const auto before = s.rendered_data();
    s.push_edit(e);
    stack.push_back(e);
    const auto after = s.rendered_data();
    EXPECT_NE(after, before);
    EXPECT_EQ(*after, scratch_render(stack));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.rendered_data(), before);  // the kept render, not a new one
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.rendered_data(), after);
  }
  // An older render held elsewhere never changes.
  const auto held = s.rendered_data();
  // A separate copy of the values is needed for the comparison. The silence pushed next covers the
  // whole clip, so a session that edited the held render in place would turn it into zeros.
  const std::vector<float> copy = *held;
  s.push_edit(ClipEdit::Silence{0, 100});
  (void)s.rendered();
  EXPECT_EQ(*held, copy);
  // Undo and a different edit, again and again: each renders on the kept
  // render below (pointer equality shows which one was the base's).
  const auto below = s.rendered_data();
  for (float peak : {0.3F, 0.4F, 0.6F}) {
    s.push_edit(ClipEdit::Normalize{peak});
    (void)s.rendered();
    ASSERT_TRUE(s.undo());  // not rendered until the next push has been made
  }
  EXPECT_EQ(s.rendered_data(), below);
  // Jumping across several undos, then a new edit: still exact.
  ASSERT_TRUE(s.undo());
  // The stack held the five edits and the Silence, so three undos leave the first three. The
  // renders kept from the loop belong to longer stacks, and building on one of them would give
  // wrong samples for the Reverse pushed next.
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  s.push_edit(ClipEdit::Reverse{});
  EXPECT_EQ(s.rendered(), scratch_render({edits[0], edits[1], edits[2], ClipEdit::Reverse{}}));
  s.apply_edit_destructive(ClipEdit::FadeOut{2});
  // With the edit baked in and the edit list empty, the render is simply the new original.
  EXPECT_EQ(s.rendered(), s.original());
}

}  // namespace
}  // namespace quorindel::dsp
